"""`slotdisk serve` over its WebSocket on loopback: the time from a key sent
to the changed cells coming back (median and worst of 1,000 keys; goal: a
median under 5 ms), the same under load (clients pulling /screen.png and
token-less requests as fast as they are answered; goal: a median under
50 ms), and the bytes a page is sent for a screen of typing.
Usage: python3 bench/web_bench.py path/to/slotdisk
       python3 bench/web_bench.py --hold URL SECONDS   (a page connected, idle)"""

import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'platform', 'web', 'tests'))
from webtest import Hammer, PageSocket, Served, key_echo_times, new_machine, websocket  # noqa: E402


def read_update(page, timeout):
    """The next screen update (applied to the page's cells) as its byte count
    and cursor column; None when nothing came in time."""
    page.ws.settimeout(timeout)
    while True:
        try:
            opcode, data = page.ws.recv_data()
        except websocket.WebSocketTimeoutException:
            return None
        if opcode != websocket.ABNF.OPCODE_BINARY or data[0] != 1:
            continue
        at = 8
        while at + 4 <= len(data):
            first, count = data[at] | data[at + 1] << 8, data[at + 2] | data[at + 3] << 8
            page.cells[2 * first:2 * (first + count)] = data[at + 4:at + 4 + 2 * count]
            at += 4 + 2 * count
        return len(data), data[5]


def hold(url, seconds):
    host = url.split('//')[1].split('/')[0]
    token = url.split('token=')[1]
    ws = websocket.create_connection(f'ws://{host}/ws?token={token}', origin=f'http://{host}', timeout=seconds + 5)
    ws.settimeout(0.5)
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            ws.recv_data()
        except websocket.WebSocketTimeoutException:
            pass
    ws.close()


def bench(slotdisk):
    work = tempfile.mkdtemp(prefix='slotdisk-web-bench-')
    folder = os.path.join(work, 'machine')
    new_machine(slotdisk, folder)
    served = Served(slotdisk, folder)
    try:
        page = PageSocket(served)
        page.wait_text('A>')
        page.pump(0.5)
        times = key_echo_times(page, 1000)
        print(f'web key to changed cells (1,000 keys, loopback): median {statistics.median(times):.2f} ms, '
              f'95th {times[949]:.2f} ms, worst {times[-1]:.2f} ms (goal: median under 5 ms)')

        for pictures, strangers in ((1, 0), (4, 0), (0, 16), (4, 16)):
            started = time.monotonic()
            hammer = Hammer(served, pictures, strangers)
            time.sleep(0.3)
            loaded = key_echo_times(page, 400)
            hammer.stop()
            seconds = time.monotonic() - started
            print(f'web key echo under load ({pictures} clients pulling /screen.png, {strangers} sending token-less '
                  f'requests; 400 keys): median {statistics.median(loaded):.2f} ms, 95th {loaded[379]:.2f} ms, '
                  f'worst {loaded[-1]:.2f} ms, {sum(hammer.counts.values()) / seconds:.0f} requests a second '
                  f'answered (goal: median under 50 ms)')
            page.pump(0.3)

        # A screen of typing at the prompt, a key at a time: 24 lines of 75
        # characters and ENTER, the screen scrolling.
        while read_update(page, 0.2):
            pass
        received = keys = updates = 0
        for line in range(24):
            for ch in 'REM ' + 'x' * 71 + '\r':
                page.send({'type': 'key', 'scan': 0x1C if ch == '\r' else 0x2D, 'ascii': ord(ch)})
                keys += 1
                update = read_update(page, 10)
                while update:
                    received += update[0]
                    updates += 1
                    update = read_update(page, 0.003)
        print(f'web bytes for a screen of typing ({keys} keys a key at a time, 24 lines, scrolling): '
              f'{received} bytes in {updates} updates, {received / keys:.1f} a key (the whole screen is 4,012)')
    finally:
        served.stop()


if __name__ == '__main__':
    if sys.argv[1] == '--hold':
        hold(sys.argv[2], float(sys.argv[3]))
    else:
        bench(sys.argv[1])
