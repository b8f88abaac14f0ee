"""make_page_picture.py SLOTDISK OUT.png: a screenshot of `slotdisk serve`'s
page in headless Chromium (a new machine, VER typed, the drive panel open)
for the README. `make docs` keeps it in docs/web/."""

import base64
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'platform', 'web', 'tests'))
from webtest import Browser, Served, new_machine  # noqa: E402


def main(slotdisk, out):
    folder = os.path.join(tempfile.mkdtemp(prefix='slotdisk-docs-'), 'machine')
    new_machine(slotdisk, folder)
    served = Served(slotdisk, folder)
    browser = Browser()
    try:
        page = browser.open(served.url + '&blink=on')
        page.call('Emulation.setDeviceMetricsOverride', width=760, height=600, deviceScaleFactor=1, mobile=False)
        page.wait('window.slotdisk && slotdisk.connected && slotdisk.fontLoaded', 'the page')
        page.wait_text('A>')
        page.type('VER\r')
        page.wait_text('Version')
        page.click('#panel-button')
        page.wait('document.getElementById("drive-A") !== null', 'the panel')
        time.sleep(0.3)
        shot = page.call('Page.captureScreenshot', format='png')['data']
        os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
        with open(out, 'wb') as f:
            f.write(base64.b64decode(shot))
    finally:
        browser.close()
        served.stop()


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
