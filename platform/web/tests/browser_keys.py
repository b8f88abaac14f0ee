"""The page's keyboard: the keys a terminal loses reach the PC as a PC's
keyboard gives them (function keys, SHIFT-TAB, the grey keys, CTRL and ALT
chords, CTRL-BREAK), and keys typed faster than the PC reads them arrive all
and in order. A boot sector shows each keystroke's scan code and character."""

import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from webtest import Browser, PageSocket, Served, check, main, new_machine, run, set_drive_a  # noqa: E402

ALT, CTRL, SHIFT = 1, 2, 8
# (key, code, text, modifiers, what INT 16h gives)
KEYS = [
    ('F1', 'F1', '', 0, '3B00'), ('F10', 'F10', '', 0, '4400'), ('F11', 'F11', '', 0, '8500'),
    ('F12', 'F12', '', 0, '8600'), ('F1', 'F1', '', SHIFT, '5400'), ('F4', 'F4', '', ALT, '6B00'),
    ('F12', 'F12', '', CTRL, '8A00'), ('Tab', 'Tab', '', SHIFT, '0F00'), ('Tab', 'Tab', '\t', 0, '0F09'),
    ('Insert', 'Insert', '', 0, '5200'), ('Delete', 'Delete', '', 0, '5300'), ('Home', 'Home', '', 0, '4700'),
    ('End', 'End', '', 0, '4F00'), ('PageUp', 'PageUp', '', 0, '4900'), ('PageDown', 'PageDown', '', 0, '5100'),
    ('ArrowUp', 'ArrowUp', '', 0, '4800'), ('ArrowDown', 'ArrowDown', '', 0, '5000'),
    ('ArrowLeft', 'ArrowLeft', '', 0, '4B00'), ('ArrowRight', 'ArrowRight', '', 0, '4D00'),
    ('ArrowLeft', 'ArrowLeft', '', CTRL, '7300'), ('End', 'End', '', CTRL, '7500'),
    ('x', 'KeyX', '', ALT, '2D00'), ('1', 'Digit1', '', ALT, '7800'), ('c', 'KeyC', '', CTRL, '2E03'),
    ('[', 'BracketLeft', '', CTRL, '1A1B'), ('Enter', 'Enter', '', CTRL, '1C0A'), ('Enter', 'Enter', '\r', 0, '1C0D'),
    ('Escape', 'Escape', '', 0, '011B'), ('Backspace', 'Backspace', '', 0, '0E08'), ('a', 'KeyA', 'a', 0, '1E61'),
    ('A', 'KeyA', 'A', SHIFT, '1E41'), ('~', 'Backquote', '~', SHIFT, '297E'), ('7', 'Numpad7', '7', 0, '4737'),
    ('é', 'Digit2', 'é', 0, '0082'), ('Pause', 'Pause', '', CTRL, '0000'),
]


def shown_codes(text):
    return ' '.join(text.replace('\n', '').split()).split('KEYS', 1)[-1].split()


def test(slotdisk, work, keys_bin):
    folder = os.path.join(work, 'machine')
    new_machine(slotdisk, folder)
    image = os.path.join(folder, 'keys.img')
    run(slotdisk, 'mkblank', image)
    with open(keys_bin, 'rb') as f, open(image, 'r+b') as out:
        out.write(f.read())
    set_drive_a(folder, 'keys.img')
    served = Served(slotdisk, folder)
    browser = Browser()
    try:
        page = browser.open(served.url)
        page.wait('window.slotdisk && slotdisk.connected && slotdisk.fontLoaded', 'the page')
        page.wait_text('KEYS')
        for key, code, text, modifiers, _ in KEYS:
            page.key(key, code, text, 0, modifiers)
        want = [k[4] for k in KEYS]
        page.wait(f'slotdisk.text().replace(/\\n/g, "").trim().split(/ +/).length >= {len(want) + 1}', 'every key shown')
        got = shown_codes(page.screen_text())
        check(got == want, 'keys as the PC got them:\n' + '\n'.join(
            f'  {k[0]}+{k[3]}: {g} (not {w})' for k, g, w in zip(KEYS, got, want) if g != w) + f'\n{got}')

        # Faster than the PC reads (its buffer holds 15): all arrive, in order.
        page.key('Escape', 'Escape', '', 0, 0)
        burst = PageSocket(served)
        burst.pump()
        letters = 'abcdefghijklmnopqrstuvwxyz' * 4
        for ch in letters:
            burst.send({'type': 'key', 'scan': 0x1E, 'ascii': ord(ch)})
        want_burst = ['011B'] + [f'1E{ord(ch):02X}' for ch in letters]
        burst.wait_text(want_burst[-1] + ' ' + ' ' * 0)
        page.wait(f'slotdisk.text().includes("{want_burst[-1]}")', 'the burst on the page')
        got = shown_codes(page.screen_text())
        tail = got[-len(want_burst):]
        check(tail == want_burst, f'a burst of {len(letters)} keys arrived as {tail}')
    finally:
        browser.close()
        served.stop()


if __name__ == '__main__':
    main(test, sys.argv)
