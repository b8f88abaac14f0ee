"""The server under load keeps the PC's pace: with clients pulling
/screen.png and strangers sending token-less requests as fast as they are
answered, keys typed at DOS's prompt still echo within 50 ms (median). A page
that floods the server with drive and power messages is closed and leaves no
queue of restarts behind; connections refused past the cap are logged at
most about once a second, with a count."""

import os
import socket
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from webtest import Hammer, PageSocket, Served, check, key_echo_times, main, new_machine, wait_until  # noqa: E402


def test(slotdisk, work, *_):
    folder = os.path.join(work, 'machine')
    new_machine(slotdisk, folder)
    served = Served(slotdisk, folder)
    try:
        page = PageSocket(served)
        page.wait_text('A>')
        page.pump(0.3)
        hammer = Hammer(served, pictures=4, strangers=12)
        try:
            wait_until(lambda: hammer.counts['pictures'] > 20 and hammer.counts['strangers'] > 20, 'the load to start')
            times = key_echo_times(page, 100)
        finally:
            hammer.stop()
        median = statistics.median(times)
        check(median < 50, f'key echo under load: median {median:.1f} ms, worst {times[-1]:.1f} ms, '
                           f'while {hammer.counts} requests were answered')

        # A flood of CTRL-ALT-DELs: the page is closed, the PC restarts a few times at most.
        flood = PageSocket(served)
        flood.pump()
        try:
            for _ in range(5000):
                flood.send({'type': 'reset'})
        except OSError:
            pass  # closed while it floods
        wait_until(lambda: 'sends more than the PC takes; its connection closed' in served.log(),
                   'the log to say the flooding page was closed')
        page.wait_text('A>')
        time.sleep(0.5)
        page.pump()
        page.type('VER\r')
        page.wait_text('Version 3.30')
        time.sleep(1)
        check(page.pump() and 'Version 3.30' in page.text(), f'the PC restarted on after the flood:\n{page.text()}')

        # Past 32 connections, a refusal a line a second at most, the rest counted.
        held = [PageSocket(served) for _ in range(31)]
        host, port = served.host.split(':')
        for _ in range(300):
            try:
                with socket.create_connection((host, int(port)), timeout=2):
                    pass
            except OSError:
                pass
        wait_until(lambda: 'more refused in the last second' in served.log(), 'the count of refusals', timeout=5)
        lines = [line for line in served.log().splitlines() if 'too many connections' in line]
        check(len(lines) <= 3, f'{len(lines)} lines for 300 refused connections:\n' + '\n'.join(lines))
        for h in held:
            h.ws.close()
    finally:
        check(served.stop() == 0, 'serve ends with status 0 after CTRL-C')


if __name__ == '__main__':
    main(test, sys.argv)
