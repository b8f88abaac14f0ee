"""A user's session in the browser on a new machine: VER at the DOS prompt,
the drive panel inserting blank.img, CTRL-ALT-DEL, and the first box of an
installation; a second page sees the same screen and its keys reach the PC
in order with the first page's."""

import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from webtest import Browser, Served, check, main, new_machine, wait_until  # noqa: E402

PAGE_READY = 'window.slotdisk && slotdisk.connected && slotdisk.fontLoaded && slotdisk.updates > 0'


def drive_text(page, letter):
    return page.evaluate(f'(document.getElementById("drive-{letter}") || {{textContent: ""}}).textContent')


def test(slotdisk, work, *_):
    folder = os.path.join(work, 'machine')
    new_machine(slotdisk, folder)
    served = Served(slotdisk, folder)
    browser = Browser()
    try:
        page = browser.open(served.url)
        page.wait(PAGE_READY, 'the page')
        page.wait_text('A>')
        page.type('VER\r')
        page.wait_text('IBM Personal Computer DOS Version 3.30')

        # The panel: blank.img into B, by its name from the list.
        page.click('#panel-button')
        page.wait('!document.getElementById("panel").hidden && document.getElementById("drive-B") !== null', 'the panel')
        check('dos.img' in drive_text(page, 'A'), f'the panel shows A: {drive_text(page, "A")}')
        images = page.evaluate('Array.from(document.querySelectorAll("#drive-B option")).map(o => o.value)')
        check(images == ['blank.img', 'dos.img'], f'the diskette images of the folder listed: {images}')
        page.evaluate('(() => { const s = document.querySelector("#drive-B select"); s.value = "blank.img"; })()')
        page.click('#drive-B .insert')
        page.wait('document.querySelector("#drive-B .image").textContent === "blank.img"', 'B: blank.img in the panel')
        page.wait('document.getElementById("message").textContent.includes("blank.img")', 'the message about B')

        # CTRL-ALT-DEL: the PC boots again to a clean screen and the prompt.
        page.click('#reset')
        wait_until(lambda: 'Version 3.30' not in page.screen_text() and 'A>' in page.screen_text(),
                   'the prompt after CTRL-ALT-DEL', timeout=60, step=0.1)

        # A second page shows the same; keys from both reach the PC in order.
        second = browser.open(served.url)
        second.wait(PAGE_READY, 'the second page')
        second.wait_text('A>')
        page.type('C:INST')
        second.wait_text('C:INST')
        second.type('ALL C\r')
        for p in (page, second):
            p.wait_text('Press ENTER when ready to continue.')
        check('Slotdisk Installation Ver' in page.screen_text(), 'the installer\'s first box')

        # The machine goes off from the page; machine.ini keeps the drives.
        page.evaluate('window.confirm = () => true')
        page.click('#power')
        check(served.process.wait(30) == 0, 'serve ends with status 0 after Power off')
        second.wait('document.getElementById("note").textContent.includes("The PC is off")', 'the note on page 2')
        ini = open(os.path.join(folder, 'machine.ini')).read()
        check('[b]\nimage = blank.img' in ini, f'machine.ini keeps blank.img in B:\n{ini}')
    finally:
        browser.close()
        served.stop()


if __name__ == '__main__':
    main(test, sys.argv)
