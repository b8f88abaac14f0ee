"""The page draws the screen as `slotdisk boot --screen x.png` does, pixel for
pixel: every character in every attribute, line-drawing characters, the
cursor, the border; colour and mono; blinking text and the cursor in each
phase (held by the page's blink= test parameter)."""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(__file__))
from webtest import Browser, Served, check, main, new_machine, read_png, run, set_drive_a  # noqa: E402

PALETTE = [(0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
           (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
           (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
           (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF)]
BORDER = 8


def background(attr, mono):
    if not mono:
        return PALETTE[(attr >> 4) & 7]
    return PALETTE[7] if (attr >> 4) & 7 == 7 and attr & 7 == 0 else PALETTE[0]


def blink_off(rgb, cells, mono, cursor):
    """The picture with blinking text and the cursor in their off phase:
    those cells show their background alone."""
    out = bytearray(rgb)
    for index in range(2000):
        ch, attr = cells[2 * index], cells[2 * index + 1]
        if not attr & 0x80 and index != cursor:
            continue
        if index == cursor:
            check(ch in (0, 0x20) and not attr & 0x80, 'the cursor sits on a blank cell')
        row, col = divmod(index, 80)
        colour = bytes(background(attr, mono))
        for y in range(16):
            at = ((row * 16 + y) * 720 + col * 9) * 3
            out[at:at + 27] = colour * 9
    return bytes(out)


def first_difference(a, b):
    for i in range(0, len(a), 3):
        if a[i:i + 3] != b[i:i + 3]:
            x, y = (i // 3) % 720, (i // 3) // 720
            return f'first at x={x} y={y} (row {y // 16}, column {x // 9}): page {tuple(a[i:i+3])}, picture {tuple(b[i:i+3])}'
    return 'none'


def compare(browser, served, expected_png, mono, border_colour):
    width, height, expected = read_png(expected_png)
    check((width, height) == (720, 400), 'the picture is 720x400')
    for phase in ('on', 'off'):
        page = browser.open(f'{served.url}&blink={phase}')
        page.wait('window.slotdisk && slotdisk.connected && slotdisk.fontLoaded && slotdisk.updates > 0', 'the page')
        page.wait_text('PATTERN')
        shown = page.canvas_rgb(BORDER, BORDER, 720, 400)
        want = expected
        if phase == 'off':
            cells = page.evaluate('Array.from(slotdisk.cells())')
            want = blink_off(expected, cells, mono, 22 * 80 + 10)
            check(want != expected, 'the pattern has blinking text')
        check(shown == want, f'the page ({"mono" if mono else "colour"}, blink {phase}) differs from the picture: '
              f'{first_difference(shown, want)}')
        corner = page.canvas_rgb(0, 0, 1, 1)
        check(tuple(corner) == border_colour, f'the border is {tuple(corner)}, not {border_colour}')
        page.call('Page.close')


def test(slotdisk, work, pattern_bin):
    with open(pattern_bin, 'rb') as f:
        sector = f.read()
    colour, mono = os.path.join(work, 'colour'), os.path.join(work, 'mono')
    for folder, options in ((colour, ()), (mono, ('--mono',))):
        new_machine(slotdisk, folder, *options)
        image = os.path.join(folder, 'pattern.img')
        run(slotdisk, 'mkblank', image)
        with open(image, 'r+b') as f:
            f.write(sector)
        set_drive_a(folder, 'pattern.img')
    script = os.path.join(work, 'pattern.script')
    with open(script, 'w') as f:
        f.write('wait "PATTERN"\n')
    for folder in (colour, mono):
        run(slotdisk, 'boot', folder, '--script', script, '--screen', os.path.join(folder, 'expected.png'))

    browser = Browser()
    try:
        served = Served(slotdisk, colour)
        try:
            compare(browser, served, os.path.join(colour, 'expected.png'), False, PALETTE[1])
        finally:
            check(served.stop() == 0, 'serve ends with status 0 after CTRL-C')
        # --mono on the colour machine draws as the mono machine does, and
        # leaves its machine.ini as it was.
        ini = open(os.path.join(colour, 'machine.ini')).read()
        served = Served(slotdisk, colour, '--mono')
        try:
            compare(browser, served, os.path.join(mono, 'expected.png'), True, PALETTE[0])
        finally:
            served.stop()
        check(open(os.path.join(colour, 'machine.ini')).read() == ini, '--mono changed machine.ini')
    finally:
        browser.close()


if __name__ == '__main__':
    main(test, sys.argv)
