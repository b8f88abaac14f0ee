"""Key to screen in the menu: `slotdisk sdm DIR` (the real SDM2.COM on the x86
emulator) in a pseudo-terminal, as a user at a terminal meets it. Each key
goes in as the terminal would send it, and the time runs until the terminal's
output shows its effect in the selection field: "1" typed there, then
BACKSPACE taking it away again (a "1" alone waits for a second digit, so the
menu stays put). That is the whole way a key takes: the front end reading
it, the program's INT 16h poll, its drawing into text memory, and ncurses
writing the change; only the terminal emulator's own painting is left out.
Keys come a tenth of a second apart, as typed, so the menu idles between
them as it does for a user (its clock redraws once a second).
Median and worst of 60 keys; goal: under 5 ms. The same keys on the menu of
a card installed with the native stand-in (`--kit native`) show what the x86
emulator adds.
Usage: python3 bench/menu_key_bench.py path/to/slotdisk"""

import fcntl
import os
import pty
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

ROWS, COLUMNS = 30, 100
KEYS = 60


class Screen:
    """Enough of an xterm to follow what ncurses writes: characters at the
    cursor and the sequences it uses. A sequence not known here is an error,
    so that a misread screen cannot pass for a fast one."""

    csi = re.compile(rb'\x1b\[([?>]?)([0-9;]*)([@-~])')

    def __init__(self):
        self.cells = [[' '] * COLUMNS for _ in range(ROWS)]
        self.row = self.col = 0
        self.pending = b''

    def feed(self, data):
        data = self.pending + data
        self.pending = b''
        at = 0
        while at < len(data):
            byte = data[at]
            if byte == 0x1B:
                used = self.escape(data, at)
                if used is None:
                    self.pending = data[at:]
                    return
                at += used
            elif byte == 0x0D:
                self.col, at = 0, at + 1
            elif byte == 0x0A:
                self.row, at = min(self.row + 1, ROWS - 1), at + 1
            elif byte == 0x08:
                self.col, at = max(self.col - 1, 0), at + 1
            elif byte in (0x07, 0x0F, 0x0E):
                at += 1
            else:
                length = 1 if byte < 0x80 else 2 if byte < 0xE0 else 3 if byte < 0xF0 else 4
                if at + length > len(data):
                    self.pending = data[at:]
                    return
                self.put(data[at:at + length].decode('utf-8'))
                at += length

    def put(self, ch):
        if self.col < COLUMNS:
            self.cells[self.row][self.col] = ch
            self.last = ch
        self.col = min(self.col + 1, COLUMNS)

    def escape(self, data, at):
        """Bytes used by the sequence at `at`, None when it is not all there."""
        if at + 1 >= len(data):
            return None
        second = data[at + 1]
        if second in b'()':
            return 3 if at + 2 < len(data) else None
        if second in b'=>78':
            return 2
        if second != ord('['):
            raise ValueError('unknown escape %r' % data[at:at + 8])
        found = self.csi.match(data, at)
        if not found:
            if re.fullmatch(rb'\x1b\[[?>]?[0-9;]*', data[at:]):
                return None
            raise ValueError('unknown sequence %r' % data[at:at + 12])
        private, params, final = found.group(1), found.group(2), chr(found.group(3)[0])
        numbers = [int(p) if p else 0 for p in params.split(b';')] if params else []
        n = numbers[0] if numbers and numbers[0] else 1
        if private or final in 'mrhlt':
            pass
        elif final in 'Hf':
            self.row = min(max(n, 1), ROWS) - 1
            self.col = min(max(numbers[1] if len(numbers) > 1 and numbers[1] else 1, 1), COLUMNS) - 1
        elif final == 'd':
            self.row = min(n, ROWS) - 1
        elif final == 'G':
            self.col = min(n, COLUMNS) - 1
        elif final in 'ABCD':
            dr, dc = {'A': (-n, 0), 'B': (n, 0), 'C': (0, n), 'D': (0, -n)}[final]
            self.row = min(max(self.row + dr, 0), ROWS - 1)
            self.col = min(max(self.col + dc, 0), COLUMNS - 1)
        elif final == 'K':
            mode = numbers[0] if numbers else 0
            span = {0: range(self.col, COLUMNS), 1: range(0, self.col + 1), 2: range(COLUMNS)}[mode]
            for c in span:
                self.cells[self.row][c] = ' '
        elif final == 'J':
            mode = numbers[0] if numbers else 0
            rows = {0: range(self.row + 1, ROWS), 1: range(0, self.row), 2: range(ROWS), 3: range(0)}[mode]
            for r in rows:
                self.cells[r] = [' '] * COLUMNS
            if mode == 0:
                for c in range(self.col, COLUMNS):
                    self.cells[self.row][c] = ' '
        elif final == 'X':
            for c in range(self.col, min(self.col + n, COLUMNS)):
                self.cells[self.row][c] = ' '
        elif final == 'b':
            for _ in range(n):
                self.put(self.last)
        else:
            raise ValueError('unknown sequence %r' % found.group(0))
        return found.end() - at

    def text(self, row):
        return ''.join(self.cells[row])


def key_times(command):
    """Milliseconds from each key to its effect, sorted, for `command` (a
    slotdisk run that comes up in the main menu)."""
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack('HHHH', ROWS, COLUMNS, 0, 0))
        os.environ['TERM'] = 'xterm-256color'
        os.execv(command[0], command)
    screen = Screen()

    ended = False

    def read(timeout):
        nonlocal ended
        ready, _, _ = select.select([fd], [], [], timeout)
        if not ready or ended:
            return False
        try:
            data = os.read(fd, 65536)
        except OSError:  # the run ended: the terminal's other side is gone
            data = b''
        ended = not data
        screen.feed(data)
        return bool(data)

    def wait_for(shown, seconds, what):
        deadline = time.monotonic() + seconds
        while not shown():
            if time.monotonic() > deadline or ended:
                raise SystemExit('menu key bench: the terminal never showed ' + what + ':\n' +
                                 '\n'.join(screen.text(r).rstrip() for r in range(ROWS)).rstrip())
            read(0.05)

    try:
        label = 'Selection Number:\u258c'
        row_of_field = lambda: next((r for r in range(ROWS) if label in screen.text(r)), None)
        wait_for(lambda: row_of_field() is not None, 30, 'the main menu')
        field_row = row_of_field()
        field_col = screen.text(field_row).index(label) + len(label)
        wait_for(lambda: screen.cells[field_row][field_col] == '_', 10, 'the empty selection field')
        deadline = time.monotonic() + 1.5  # the first clock and the welcome lines drawn
        while time.monotonic() < deadline:
            read(0.05)

        times = []
        for n in range(KEYS):
            key, effect = (b'1', '1') if n % 2 == 0 else (b'\x7f', '_')
            while read(0):
                pass
            started = time.perf_counter()
            os.write(fd, key)
            wait_for(lambda: screen.cells[field_row][field_col] == effect, 10,
                     '%r in the selection field after key %d' % (effect, n + 1))
            times.append((time.perf_counter() - started) * 1000)
            pause = time.monotonic() + 0.1
            while time.monotonic() < pause:
                read(max(0.0, pause - time.monotonic()))
        return sorted(times)
    finally:
        os.write(fd, b'\x1b=q')  # F12 q
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            if os.waitpid(pid, os.WNOHANG)[0]:
                break
            if not read(0.05):
                time.sleep(0.05)
        else:
            os.kill(pid, signal.SIGTERM)
            os.waitpid(pid, 0)


def main(slotdisk):
    work = tempfile.mkdtemp(prefix='slotdisk-menu-key-')
    try:
        os.mkdir(os.path.join(work, 'menu'))
        rows = [('slotdisk sdm, the real SDM2.COM', [slotdisk, 'sdm', os.path.join(work, 'menu')])]
        # For comparison: the native stand-in, on a card installed with it.
        native = os.path.join(work, 'native')
        for args in (['new', native, '--kit', 'native'], ['install', native]):
            subprocess.run([slotdisk] + args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        rows.append(('the menu of a card installed with --kit native (stand-ins)', [slotdisk, 'boot', native]))
        for label, command in rows:
            times = key_times(command)
            print(f'menu key to screen in a pseudo-terminal, {label} ({KEYS} keys, "1" and BACKSPACE in turn): '
                  f'median {statistics.median(times):.2f} ms, worst {times[-1]:.2f} ms (goal: under 5 ms)')
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main(os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else 'build/app/slotdisk'))
