"""The page as a newcomer meets it: the drives and the last message in a row
under the screen without a click; the screen as large as the window lets it
be, down as well as up; long image names cut, the buttons in reach; an image
of the user's added by the file picker or by dropping it, into the drive
picked; a drive's image downloaded; pasted text typed; "Connecting…" until
the screen comes, a dropped connection offered again; the screenshot link
off once the PC is off; a tab closed logged as closed."""

import json
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from webtest import Browser, Served, check, main, new_machine, wait_until  # noqa: E402

PAGE_READY = 'window.slotdisk && slotdisk.connected && slotdisk.fontLoaded && slotdisk.screenSeen'
DISKETTE = 368640


def rect(page, selector):
    return page.evaluate(f'(() => {{ const r = document.querySelector({json.dumps(selector)}).getBoundingClientRect();'
                         f' return [r.left, r.top, r.right, r.bottom]; }})()')


def window_size(page, width, height):
    page.call('Emulation.setDeviceMetricsOverride', width=width, height=height, deviceScaleFactor=1, mobile=False)
    page.wait(f'innerWidth === {width} && innerHeight === {height}', f'a window of {width}x{height}')
    time.sleep(0.2)


def test(slotdisk, work, *_):
    folder = os.path.join(work, 'machine')
    new_machine(slotdisk, folder)
    long_name = 'a-diskette-image-with-a-name-far-longer-than-any-list-has-room-for-' * 3 + '.img'
    with open(os.path.join(folder, long_name), 'wb') as f:
        f.truncate(DISKETTE)
    served = Served(slotdisk, folder)
    browser = Browser()
    try:
        page = browser.open(served.url)
        page.wait(PAGE_READY, 'the page')
        page.wait_text('A>')
        page.wait('document.getElementById("note").hidden', 'no note once the screen shows')
        status = page.evaluate('document.getElementById("status").textContent')
        check(status.startswith('A: dos.img [write-protected]  B: no diskette'), f'the status row: {status!r}')

        # The screen fills the window: whole steps from two or near one, smooth ones else.
        for width, height in ((640, 480), (1100, 750), (760, 540), (1700, 1100)):
            window_size(page, width, height)
            left, top, right, bottom = rect(page, '#screen')
            box = rect(page, '#screen-box')
            check(left >= box[0] - 0.5 and right <= box[2] + 0.5 and top >= box[1] - 0.5 and bottom <= box[3] + 0.5,
                  f'at {width}x{height} the screen {left, top, right, bottom} leaves its box {box}')
            scale = min((box[2] - box[0]) / 736, (box[3] - box[1]) / 416)
            shown = (right - left) / 736
            crisp = scale >= 2 or 1 <= scale < 1.1
            want = int(scale) if crisp else scale
            check(abs(shown - want) < 0.01, f'at {width}x{height} the screen is at {shown:.3f}, not {want:.3f}')
            smooth = page.evaluate('document.getElementById("screen").classList.contains("smooth")')
            check(smooth != crisp, f'at {width}x{height} smooth is {smooth}')
        window_size(page, 1000, 700)

        # Long names: cut, whole in a tooltip, the buttons in the window.
        page.click('#panel-button')
        page.wait('document.querySelectorAll("#drive-B option").length === 3', 'the panel with its images')
        titles = page.evaluate('Array.from(document.querySelectorAll("#drive-B option")).map(o => o.title)')
        check(long_name in titles, 'the long name whole in a tooltip')
        for selector in ('#drive-A .insert', '#drive-A .eject', '#drive-B .insert', '#drive-B .eject'):
            right = rect(page, selector)[2]
            check(0 < right <= 1000, f'{selector} at x={right} in a 1000-pixel window')
        page.evaluate(f'(() => {{ const s = document.querySelector("#drive-B select");'
                      f' s.value = {json.dumps(long_name)}; }})()')
        page.click('#drive-B .insert')
        page.wait(f'document.querySelector("#drive-B .image").title === {json.dumps(long_name)}', 'B: the long name')
        right = rect(page, '#drive-B .eject')[2]
        check(0 < right <= 1000, f'with the long name in B, Eject at x={right}')

        # The file picker, into B.
        picked = os.path.join(work, 'My Picked Disk.img')
        with open(picked, 'wb') as f:
            f.write(b'\xf6' * DISKETTE)
        page.evaluate('(() => { const s = document.getElementById("upload-drive"); s.value = "1";'
                      ' s.dispatchEvent(new Event("change")); })()')
        node = page.call('DOM.querySelector', nodeId=page.call('DOM.getDocument')['root']['nodeId'],
                         selector='#image-file')['nodeId']
        page.call('DOM.setFileInputFiles', files=[picked], nodeId=node)
        page.wait('document.getElementById("drives-status").textContent.includes("B: My_Picked_Disk.img")',
                  'B: the picked image')
        with open(os.path.join(folder, 'My_Picked_Disk.img'), 'rb') as f:
            check(f.read() == b'\xf6' * DISKETTE, 'the picked image in the folder as it was')

        # Dropped on the page: into B again, under a new name beside the first.
        page.evaluate(f'''(() => {{
            const data = new DataTransfer();
            data.items.add(new File([new Uint8Array({DISKETTE}).fill(0xe5)], 'My Picked Disk.img'));
            document.dispatchEvent(new DragEvent('drop', {{ dataTransfer: data, bubbles: true, cancelable: true }}));
        }})()''')
        page.wait('document.getElementById("drives-status").textContent.includes("B: My_Picked_Disk-2.img")',
                  'B: the dropped image')
        page.evaluate('''(() => {
            const data = new DataTransfer();
            data.items.add(new File([new Uint8Array(1000)], 'notes.txt'));
            document.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
        })()''')
        page.wait('document.getElementById("message").textContent.includes("no diskette image")', 'a wrong size said')
        check(not os.path.exists(os.path.join(folder, 'notes.img')), 'a file of no diskette size added')

        # B's image downloads as it is.
        size = page.evaluate('fetch(document.querySelector("#drive-B a.download").href)'
                             '.then(r => r.arrayBuffer()).then(b => new Uint8Array(b).every(x => x === 0xe5) && b.byteLength)')
        check(size == DISKETTE, f'the download of B gave {size}')

        # Pasted text is typed; a paste past the bound says what it left out.
        page.click('#screen')
        paste = '''(text => {
            const data = new DataTransfer();
            data.setData('text/plain', text);
            document.getElementById('screen').dispatchEvent(
                new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
        })'''
        page.evaluate(f'{paste}("VER\\r\\n")')
        page.wait_text('Version 3.30')
        page.evaluate(f'{paste}("REM " + "x".repeat(2500))')
        page.wait('document.getElementById("message").textContent.includes("the 504 characters after the first 2000")',
                  'the paste\'s bound said')

        # A dropped connection is offered again; "Connecting…" until the screen comes.
        page.evaluate('slotdisk.dropConnection()')
        page.wait('document.querySelector("#note button") !== null', 'the offer to reconnect')
        served.process.send_signal(signal.SIGSTOP)
        try:
            page.evaluate('document.querySelector("#note button").click()')
            time.sleep(0.3)
            note = page.evaluate('document.getElementById("note").textContent')
            check(note == 'Connecting…', f'the note while connecting: {note!r}')
        finally:
            served.process.send_signal(signal.SIGCONT)
        page.wait(PAGE_READY + ' && document.getElementById("note").hidden', 'the page connected again')
        check(not page.evaluate('document.getElementById("reset").disabled'), 'the buttons on again')

        # A second tab closed: "closed" in the log.
        second = browser.open(served.url)
        second.wait(PAGE_READY, 'the second page')
        browser.call('Target.closeTarget', {'targetId': second.target})
        wait_until(lambda: 'page 3 closed' in served.log(), 'the log to say page 3 closed')
        check(' gone' not in served.log(), f'a page gone in the log:\n{served.log()}')

        # Off: the screenshot link too.
        page.evaluate('window.confirm = () => true')
        page.click('#power')
        check(served.process.wait(30) == 0, 'serve ends with status 0 after Power off')
        page.wait('document.getElementById("note").textContent.includes("The PC is off")', 'the note')
        check(not page.evaluate('document.getElementById("screenshot").hasAttribute("href")'), 'the screenshot link off')
    finally:
        browser.close()
        served.stop()


if __name__ == '__main__':
    main(test, sys.argv)
