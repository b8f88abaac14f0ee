"""Nobody without the token reaches the PC; a page of another origin cannot
open its WebSocket; a page that sends what is not one of the messages (or too
much, or vanishes mid-message) loses its own connection while the machine and
the other pages run on; a folder image is inserted only by its name, and
not while another machine runs on it; a port in use is a clear error."""

import os
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from webtest import PageSocket, Served, check, main, new_machine, run, wait_until, websocket  # noqa: E402


def refused_upgrade(served, **options):
    try:
        served.socket(**options).close()
    except websocket.WebSocketBadStatusException as e:
        return e.status_code
    return 101


def raw_upgrade(served, host, origin):
    """The status line of an upgrade request with this Host and Origin."""
    with socket.create_connection((served.host.split(':')[0], int(served.host.split(':')[1])), timeout=10) as s:
        s.sendall((f'GET /ws?token={served.token} HTTP/1.1\r\nHost: {host}\r\nUpgrade: websocket\r\n'
                   f'Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n'
                   f'Sec-WebSocket-Version: 13\r\nOrigin: {origin}\r\n\r\n').encode())
        return s.recv(200).split(b'\r\n')[0].decode()


def test(slotdisk, work, *_):
    folder = os.path.join(work, 'machine')
    new_machine(slotdisk, folder)
    served = Served(slotdisk, folder)
    try:
        # The token, on every request; `wrong` is one digit off, whatever the first digit was.
        wrong = ('1' if served.token[0] == '0' else '0') + served.token[1:]
        for path in ('/', '/app.js', '/style.css', '/screen.png', '/nothing', '/?token=', '/?token=' + wrong,
                     f'/?x=1&token={served.token}x'):
            status, body = served.get(path)
            check(status == 403 and b'html' not in body, f'GET {path} without the token gave {status}')
        status, body = served.get(f'/?token={served.token}')
        check(status == 200 and b'<canvas' in body, f'the page with its token gave {status}')
        check(served.get(f'/app.js?token={served.token}')[0] == 200, 'the script with the token')
        status, body = served.get(f'/screen.png?token={served.token}')
        check(status == 200 and body.startswith(b'\x89PNG'), 'the screenshot with the token')
        check(served.get(f'/../machine.ini?token={served.token}')[0] == 404, 'no file of the folder is served')
        # The folder is locked while it is served.
        result = run(slotdisk, 'boot', folder, '--script', os.devnull, status=1)
        check('in use' in result.stderr, f'a second run on the served folder: {result.stderr}')

        # The WebSocket: token and the page's own origin.
        check(refused_upgrade(served, token='') == 403, 'a WebSocket without the token')
        check(refused_upgrade(served, origin='http://evil.example') == 403, 'a WebSocket from another origin')
        check(refused_upgrade(served, origin=served.origin.replace('127.0.0.1', 'localhost') + '1') == 403,
              'a WebSocket from another port')
        # A name that only resolves here (DNS rebinding) is no origin of the page's.
        status = raw_upgrade(served, 'evil.example:' + served.host.split(':')[1], 'http://evil.example:' + served.host.split(':')[1])
        check(' 403 ' in status, f'a rebinding name gave: {status}')
        check(' 101 ' in raw_upgrade(served, served.host, served.origin), 'the page\'s own origin is let in')

        good = PageSocket(served)
        good.wait_text('A>')
        check(good.states and good.states[0]['drives'][0]['image'] == 'dos.img', 'the state at connection')

        # Each of these ends only its own connection.
        for bad in ('hello', '{"type":"format","drive":0}', '{"type":"key","scan":300,"ascii":0}',
                    '{"type":"insert","drive":0,"index":0,"path":"/etc/passwd"}',
                    '{"type":"insert","drive":0,"image":"blank.img"}', b'\x01\x02',
                    '{"type":"list","pad":"' + 'x' * 2000 + '"}'):
            other = PageSocket(served)
            other.pump()
            if isinstance(bad, bytes):
                other.ws.send_binary(bad)
            else:
                other.send(bad)
            wait_until(lambda: not other.pump(), f'the server closing the page that sent {bad[:40]!r}', timeout=20)
        # A page that vanishes in the middle of a message changes nothing.
        vanishing = PageSocket(served)
        frame = websocket.ABNF.create_frame('{"type":"power_off"}', websocket.ABNF.OPCODE_TEXT)
        frame_bytes = frame.format()
        vanishing.ws.sock.sendall(frame_bytes[:len(frame_bytes) - 5])
        vanishing.ws.sock.close()

        good.type('VER\r')
        good.wait_text('Version 3.30')
        check('its connection closed' in served.log(), f'the log says which page was closed:\n{served.log()}')

        # Only an image of the list the page was sent is inserted, by its place there; a place
        # past the list's end is said and the list sent again.
        listed = good.states[-1]['images']
        good.send({'type': 'insert', 'drive': 1, 'index': len(listed)})
        wait_until(lambda: good.pump() and 'not in the page\'s list' in good.states[-1]['message'],
                   'the message about a place past the list', timeout=20)
        check(good.pump(), 'a place past the list leaves the page connected')
        good.send({'type': 'insert', 'drive': 1, 'index': listed.index('blank.img')})
        wait_until(lambda: good.pump() and good.states[-1]['drives'][1]['image'] == 'blank.img', 'B: blank.img')
        check(good.states[-1]['status'] == 'A: dos.img [write-protected]  B: blank.img', f'the status: {good.states[-1]["status"]}')

        # A name whose JSON is longer than a page may send (a " is \", a control character
        # \u00XX): it is listed, and inserted by its place.
        awkward = '"' * 150 + ''.join(chr(c) for c in range(1, 32) if c != 10) * 3 + '.img'
        awkward = awkward[:250]
        with open(os.path.join(folder, awkward), 'wb') as f:
            f.truncate(368640)
        good.send({'type': 'list'})
        wait_until(lambda: good.pump() and awkward in good.states[-1]['images'], 'the awkward name listed')
        good.send({'type': 'insert', 'drive': 1, 'index': good.states[-1]['images'].index(awkward)})
        wait_until(lambda: good.pump() and good.states[-1]['drives'][1]['image'] == awkward, 'B: the awkward name')
        check(good.pump(), 'the awkward name leaves the page connected')
        good.send({'type': 'insert', 'drive': 1, 'index': good.states[-1]['images'].index('blank.img')})
        wait_until(lambda: good.pump() and good.states[-1]['drives'][1]['image'] == 'blank.img', 'B: blank.img again')

        # A diskette in another running machine (here through a hard link) stays out, and the page says why.
        other = os.path.join(work, 'other')
        new_machine(slotdisk, other)
        os.link(os.path.join(other, 'dos.img'), os.path.join(folder, 'taken.img'))
        second = Served(slotdisk, other)
        try:
            good.send({'type': 'list'})
            wait_until(lambda: good.pump() and 'taken.img' in good.states[-1]['images'], 'taken.img listed')
            good.send({'type': 'insert', 'drive': 1, 'index': good.states[-1]['images'].index('taken.img')})
            refused = 'taken.img is in use by another slotdisk run'
            wait_until(lambda: good.pump() and refused in good.states[-1]['message'],
                       'the message that taken.img is in use', timeout=20)
            check(good.states[-1]['drives'][1]['image'] == 'blank.img', 'B keeps its diskette')
        finally:
            check(second.stop() == 0, 'the second serve ends with status 0 after CTRL-C')
    finally:
        check(served.stop() == 0, 'serve ends with status 0 after CTRL-C')

    # A port in use is a clear error; so is a --listen that names no address.
    with socket.socket() as taken:
        taken.bind(('127.0.0.1', 0))
        taken.listen()
        port = taken.getsockname()[1]
        result = run(slotdisk, 'serve', folder, '--listen', f'127.0.0.1:{port}', status=1)
        check('in use' in result.stderr, f'a port in use: {result.stderr}')
    result = run(slotdisk, 'serve', folder, '--listen', 'localhost:80x', status=2)
    check('--listen' in result.stderr, f'a bad --listen: {result.stderr}')


if __name__ == '__main__':
    main(test, sys.argv)
