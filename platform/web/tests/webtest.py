"""What the browser tests share: `slotdisk serve` as a process, headless
Chromium driven through its DevTools protocol, PNG reading."""

import base64
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request
import zlib

try:
    import websocket
except ImportError:  # Debian's package, under a Python of another installation
    sys.path.append('/usr/lib/python3/dist-packages')
    import websocket


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def wait_until(predicate, what, timeout=30.0, step=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f'timed out waiting for {what}')
        time.sleep(step)


def run(slotdisk, *args, status=0):
    result = subprocess.run([slotdisk, *args], capture_output=True, text=True, timeout=300)
    if result.returncode != status:
        raise Failure(f'slotdisk {" ".join(args)} gave {result.returncode}, not {status}:\n'
                      f'{result.stdout}{result.stderr}')
    return result


def new_machine(slotdisk, folder, *options):
    shutil.rmtree(folder, ignore_errors=True)
    run(slotdisk, 'new', folder, *options)


def set_drive_a(folder, image):
    path = os.path.join(folder, 'machine.ini')
    with open(path) as f:
        text = f.read()
    text = re.sub(r'(\[a\]\nimage = )[^\n]*', r'\g<1>' + image, text)
    with open(path, 'w') as f:
        f.write(text)


def read_png(path):
    """An 8-bit RGB PNG as (width, height, rgb bytes)."""
    with open(path, 'rb') as f:
        data = f.read()
    check(data[:8] == b'\x89PNG\r\n\x1a\n', f'{path} is not a PNG')
    at, idat, width, height = 8, b'', 0, 0
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], 'big')
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        if kind == b'IHDR':
            width, height = int.from_bytes(body[0:4], 'big'), int.from_bytes(body[4:8], 'big')
            check(body[8:10] == b'\x08\x02', 'not 8-bit RGB')
        elif kind == b'IDAT':
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3
    rows = []
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        check(line[0] == 0, 'a filtered PNG row')
        rows.append(line[1:])
    return width, height, b''.join(rows)


class Served:
    """`slotdisk serve FOLDER ARGS...`, its address read from what it prints."""

    def __init__(self, slotdisk, folder, *args, wrapper=()):
        self.process = subprocess.Popen([*wrapper, slotdisk, 'serve', folder, *args], stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, text=True)
        self.out, self.err = [], []
        for stream, lines in ((self.process.stdout, self.out), (self.process.stderr, self.err)):
            threading.Thread(target=lambda s=stream, l=lines: [l.append(x) for x in s], daemon=True).start()
        found = wait_until(lambda: self.process.poll() is not None or
                           next((re.search(r'http://\S+', line) for line in self.out if 'http://' in line), None),
                           'the address slotdisk serve prints', timeout=30)
        if self.process.poll() is not None:
            raise Failure(f'slotdisk serve ended at once: {"".join(self.out)}{"".join(self.err)}')
        self.url = found.group(0)
        self.token = self.url.split('token=')[1]
        self.origin = self.url.split('/?')[0]
        self.host = self.origin[len('http://'):]

    def log(self):
        return ''.join(self.err)

    def stop(self, timeout=20):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise Failure('slotdisk serve did not end after CTRL-C')

    def get(self, path):
        """(status, body) of a GET."""
        try:
            with urllib.request.urlopen(self.origin + path, timeout=10) as r:
                return r.status, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()

    def socket(self, origin=None, token=None):
        return websocket.create_connection(
            f'ws://{self.host}/ws?token={self.token if token is None else token}',
            origin=self.origin if origin is None else origin, timeout=10)


class Page:
    """One tab of the browser, attached through a flat DevTools session."""

    def __init__(self, browser, session, target=None):
        self.browser, self.session, self.target = browser, session, target

    def call(self, method, **params):
        return self.browser.call(method, params, self.session)

    def evaluate(self, expression):
        result = self.call('Runtime.evaluate', expression=expression, returnByValue=True, awaitPromise=True)
        if 'exceptionDetails' in result:
            raise Failure(f'{expression}: {result["exceptionDetails"]}')
        return result['result'].get('value')

    def wait(self, expression, what, timeout=30.0):
        return wait_until(lambda: self.evaluate(expression), what, timeout)

    def screen_text(self):
        return self.evaluate('window.slotdisk ? window.slotdisk.text() : ""') or ''

    def wait_text(self, text, timeout=60.0):
        try:
            return wait_until(lambda: text in self.screen_text(), f'"{text}" on the page', timeout, step=0.1)
        except Failure:
            raise Failure(f'"{text}" never showed; the page shows:\n{self.screen_text()}')

    def key(self, key, code, text='', vk=0, modifiers=0):
        event = dict(key=key, code=code, windowsVirtualKeyCode=vk, nativeVirtualKeyCode=vk, modifiers=modifiers)
        if text:
            event['text'] = text
        self.call('Input.dispatchKeyEvent', type='keyDown', **event)
        self.call('Input.dispatchKeyEvent', type='keyUp', **{k: v for k, v in event.items() if k != 'text'})

    def type(self, text):
        for ch in text:
            if ch == '\r':
                self.key('Enter', 'Enter', '\r', 13)
            elif ch.isalpha():
                self.key(ch, 'Key' + ch.upper(), ch, ord(ch.upper()))
            elif ch.isdigit():
                self.key(ch, 'Digit' + ch, ch, ord(ch))
            elif ch == ' ':
                self.key(' ', 'Space', ' ', 32)
            else:
                self.key(ch, '', ch, 0)

    def click(self, selector):
        self.evaluate(f'document.querySelector({json.dumps(selector)}).click()')

    def canvas_rgb(self, x, y, width, height):
        encoded = self.evaluate(f'''(() => {{
            const d = document.getElementById('screen').getContext('2d').getImageData({x}, {y}, {width}, {height}).data;
            const rgb = new Uint8Array({width} * {height} * 3);
            for (let i = 0, j = 0; i < d.length; i += 4) {{ rgb[j++] = d[i]; rgb[j++] = d[i + 1]; rgb[j++] = d[i + 2]; }}
            let s = '';
            for (let i = 0; i < rgb.length; i += 0x8000) s += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
            return btoa(s);
        }})()''')
        return base64.b64decode(encoded)


class Browser:
    """Headless Chromium with its DevTools protocol on a WebSocket."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix='slotdisk-chromium-')
        self.process = subprocess.Popen(
            ['chromium', '--headless=new', '--no-sandbox', '--disable-gpu', '--no-first-run',
             '--no-default-browser-check', '--disable-extensions', '--remote-debugging-port=0',
             f'--user-data-dir={self.profile}', '--window-size=1000,700', 'about:blank'],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        address = None
        deadline = time.monotonic() + 60
        while address is None:
            line = self.process.stderr.readline()
            if not line:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    raise Failure('chromium did not start')
                continue
            m = re.search(r'DevTools listening on (ws://\S+)', line)
            if m:
                address = m.group(1)
        threading.Thread(target=lambda: [None for _ in self.process.stderr], daemon=True).start()
        self.ws = websocket.create_connection(address, timeout=60, suppress_origin=True)
        self.next_id = 0

    def call(self, method, params=None, session=None):
        self.next_id += 1
        message = {'id': self.next_id, 'method': method, 'params': params or {}}
        if session:
            message['sessionId'] = session
        self.ws.send(json.dumps(message))
        while True:
            reply = json.loads(self.ws.recv())
            if reply.get('id') == self.next_id:
                if 'error' in reply:
                    raise Failure(f'{method}: {reply["error"]}')
                return reply.get('result', {})

    def open(self, url):
        target = self.call('Target.createTarget', {'url': url})['targetId']
        session = self.call('Target.attachToTarget', {'targetId': target, 'flatten': True})['sessionId']
        page = Page(self, session, target)
        page.call('Runtime.enable')
        return page

    def close(self):
        try:
            self.call('Browser.close')
        except Exception:
            pass
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
        shutil.rmtree(self.profile, ignore_errors=True)


def main(test, argv):
    """sh-style entry: TEST(slotdisk, work folder, extra args) prints PASS or FAIL."""
    slotdisk, work = argv[1], argv[2]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    try:
        test(slotdisk, work, *argv[3:])
    except Failure as e:
        print(f'FAIL: {e}')
        sys.exit(1)
    print('PASS')


class PageSocket:
    """A page's WebSocket without a browser: keeps the screen the server sends."""

    def __init__(self, served, **options):
        self.ws = served.socket(**options)
        self.cells = bytearray(4000)
        self.states = []

    def pump(self, timeout=0.2):
        """Reads what has come; False once the server has closed."""
        self.ws.settimeout(timeout)
        try:
            while True:
                opcode, data = self.ws.recv_data()
                if opcode == websocket.ABNF.OPCODE_CLOSE:
                    return False
                if opcode == websocket.ABNF.OPCODE_TEXT:
                    self.states.append(json.loads(data))
                elif data[0] == 1:
                    at = 8
                    while at + 4 <= len(data):
                        first = data[at] | data[at + 1] << 8
                        count = data[at + 2] | data[at + 3] << 8
                        self.cells[2 * first:2 * (first + count)] = data[at + 4:at + 4 + 2 * count]
                        at += 4 + 2 * count
        except websocket.WebSocketTimeoutException:
            return True
        except (websocket.WebSocketConnectionClosedException, ConnectionError, OSError):
            return False

    def text(self):
        return '\n'.join(''.join(chr(c) if 0x20 <= c < 0x7F else ' ' for c in self.cells[r * 160:(r + 1) * 160:2])
                         for r in range(25))

    def wait_text(self, text, timeout=60):
        def seen():
            if not self.pump():
                raise Failure(f'the connection closed while waiting for "{text}"')
            return text in self.text()
        try:
            wait_until(seen, f'"{text}" on the screen', timeout, step=0)
        except Failure:
            raise Failure(f'"{text}" never showed; the screen:\n{self.text()}')

    def send(self, message):
        self.ws.send(message if isinstance(message, str) else json.dumps(message))

    def type(self, text):
        for ch in text:
            self.send({'type': 'key', 'scan': 0x1C if ch == '\r' else 0, 'ascii': ord(ch)})


class Hammer:
    """Processes that pull from the server as fast as it answers: `pictures`
    of them fetch /screen.png with the token, `strangers` send requests
    without it. For measuring the PC's pace while they run (processes, so
    that the one measuring does not wait for theirs)."""

    def __init__(self, served, pictures=0, strangers=0):
        import multiprocessing
        context = multiprocessing.get_context('fork')
        self.running = context.Value('b', 1)
        self.answered = {'pictures': context.Value('q', 0), 'strangers': context.Value('q', 0)}
        host, port = served.host.split(':')
        jobs = [('pictures', f'/screen.png?token={served.token}')] * pictures + [('strangers', '/screen.png')] * strangers
        self.processes = [context.Process(target=Hammer._pull, args=(host, int(port), path, self.running,
                                                                     self.answered[kind]), daemon=True)
                          for kind, path in jobs]
        for p in self.processes:
            p.start()

    @staticmethod
    def _pull(host, port, path, running, answered):
        import http.client
        connection = None
        while running.value:
            try:
                if connection is None:
                    connection = http.client.HTTPConnection(host, port, timeout=10)
                connection.request('GET', path)
                response = connection.getresponse()
                response.read()
                with answered.get_lock():
                    answered.value += 1
                if response.getheader('Connection', '').lower() == 'close':
                    connection.close()
                    connection = None
            except (OSError, http.client.HTTPException):
                if connection:
                    connection.close()
                connection = None
                time.sleep(0.01)

    @property
    def counts(self):
        return {kind: value.value for kind, value in self.answered.items()}

    def stop(self):
        self.running.value = 0
        for p in self.processes:
            p.join(15)
            if p.is_alive():
                p.kill()


def key_echo_times(page, keys):
    """Milliseconds from each key sent to its echo: 'a' and BACKSPACE in
    turn at DOS's prompt, each moving the cursor, which tells that the key's
    whole echo has come."""
    page.ws.settimeout(10)
    column = None
    times = []
    for i in range(keys):
        typing = i % 2 == 0
        key = {'type': 'key', 'scan': 0x1E, 'ascii': ord('a')} if typing else {'type': 'key', 'scan': 0x0E, 'ascii': 8}
        start = time.perf_counter()
        page.send(key)
        while True:
            try:
                opcode, data = page.ws.recv_data()
            except websocket.WebSocketTimeoutException:
                raise Failure(f'no echo for key {i + 1} within 10 s')
            if opcode == websocket.ABNF.OPCODE_BINARY and data[0] == 1:
                if column is None or data[5] == column + (1 if typing else -1):
                    column = data[5]
                    break
        times.append((time.perf_counter() - start) * 1000)
    return sorted(times)
