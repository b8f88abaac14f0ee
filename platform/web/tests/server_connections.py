"""The server takes 32 connections at once and refuses the 33rd, while the
32 run on; once one ends, a new one is let in, and again no 33rd."""

import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from webtest import PageSocket, Served, check, main, new_machine, wait_until, websocket  # noqa: E402


def connects(served):
    """A page's WebSocket, or None when the server refuses the connection."""
    try:
        return PageSocket(served)
    except (websocket.WebSocketException, OSError):
        return None


def test(slotdisk, work, *_):
    folder = os.path.join(work, 'machine')
    new_machine(slotdisk, folder)
    served = Served(slotdisk, folder)
    pages = []
    try:
        for n in range(32):
            page = connects(served)
            check(page is not None, f'connection {n + 1} of 32 was refused:\n{served.log()}')
            pages.append(page)
        check(connects(served) is None, 'a 33rd connection was let in')
        wait_until(lambda: 'too many connections; one refused' in served.log(), 'the log to say one was refused')
        check(all(page.pump() for page in pages), 'a refused 33rd ended one of the 32')
        pages.pop().ws.close()
        pages.append(wait_until(lambda: connects(served), 'a connection once one of the 32 ended', timeout=20))
        check(connects(served) is None, 'a 33rd connection was let in after one ended')
    finally:
        for page in pages:
            page.ws.close()
        check(served.stop() == 0, 'serve ends with status 0 after CTRL-C')


if __name__ == '__main__':
    main(test, sys.argv)
