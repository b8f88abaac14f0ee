"""The run's ends and the folder's files: a server whose log reader went away
(`slotdisk serve DIR 2>&1 | head -2`) runs on, and SIGHUP ends it as CTRL-C
does, the drives saved. A diskette image uploaded with the token from the
page's origin lands in the machine folder under a safe new name (never over
a file) and in the drive asked for; only a diskette's size is taken; the
image in a drive downloads as it is."""

import os
import signal
import subprocess
import sys
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from webtest import PageSocket, Served, check, main, new_machine, wait_until  # noqa: E402

DISKETTE = 368640


class Headless(Served):
    """`slotdisk serve` whose standard output and error close after two lines."""

    def __init__(self, slotdisk, folder):
        self.process = subprocess.Popen([slotdisk, 'serve', folder], stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True)
        lines = [self.process.stdout.readline() for _ in range(2)]
        self.process.stdout.close()
        self.out, self.err = lines, []
        self.url = lines[1].strip()
        self.token = self.url.split('token=')[1]
        self.origin = self.url.split('/?')[0]
        self.host = self.origin[len('http://'):]


def post(served, query, body, origin=None, length=None):
    request = urllib.request.Request(f'{served.origin}/upload?token={served.token}&{query}', data=body, method='POST')
    request.add_header('Origin', origin or served.origin)
    if length is not None:
        request.add_header('Content-Length', str(length))
    try:
        with urllib.request.urlopen(request, timeout=20) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()
    except OSError as e:  # the server answered before the whole body went
        return 'closed', str(e).encode()


def test(slotdisk, work, *_):
    folder = os.path.join(work, 'machine')
    new_machine(slotdisk, folder)

    # The log's reader is gone: the run goes on; SIGHUP powers off and saves.
    served = Headless(slotdisk, folder)
    try:
        page = PageSocket(served)
        page.wait_text('A>')
        page.send({'type': 'list'})
        wait_until(lambda: page.pump() and len(page.states) > 1, 'the list')
        page.send({'type': 'insert', 'drive': 1, 'index': page.states[-1]['images'].index('blank.img')})
        wait_until(lambda: page.pump() and page.states[-1]['drives'][1]['image'] == 'blank.img', 'B: blank.img')
        check(served.process.poll() is None, f'serve ended with {served.process.poll()} once its log was closed')
        served.process.send_signal(signal.SIGHUP)
        check(served.process.wait(20) == 0, f'serve after SIGHUP gave {served.process.returncode}')
    finally:
        if served.process.poll() is None:
            served.process.kill()
    ini = open(os.path.join(folder, 'machine.ini')).read()
    check('[b]\nimage = blank.img' in ini, f'machine.ini after SIGHUP keeps blank.img in B:\n{ini}')

    # Started with SIGHUP ignored (nohup), the run outlives its terminal.
    served = Served(slotdisk, folder, wrapper=['nohup'])
    try:
        served.process.send_signal(signal.SIGHUP)
        check(PageSocket(served).pump() and served.process.poll() is None, 'a run under nohup ended by SIGHUP')
    finally:
        check(served.stop() == 0, 'serve under nohup ends with status 0 after CTRL-C')

    served = Served(slotdisk, folder)
    try:
        page = PageSocket(served)
        page.wait_text('A>')
        image = bytes(range(256)) * (DISKETTE // 256)
        status, body = post(served, 'name=..%2F..%2FMy%20Disk%21.img&drive=0', image)
        check(status == 200 and b'"My_Disk_.img"' in body, f'the upload into A gave {status}: {body}')
        wait_until(lambda: page.pump() and page.states[-1]['drives'][0]['image'] == 'My_Disk_.img', 'A: My_Disk_.img')
        status, body = post(served, 'name=My%20Disk%21.img', image[::-1])
        check(status == 200 and b'"My_Disk_-2.img"' in body, f'the same name again gave {status}: {body}')
        with open(os.path.join(folder, 'My_Disk_.img'), 'rb') as f:
            check(f.read() == image, 'the first upload was written over')

        status, body = served.get(f'/drive?token={served.token}&drive=0')
        check(status == 200 and body == image, f'the image in A downloads as it is ({status}, {len(body)} bytes)')
        check(served.get(f'/drive?token={served.token}&drive=3')[0] == 404, 'a drive with no diskette')
        check(served.get('/drive?drive=0')[0] == 403, 'a download without the token')

        before = sorted(os.listdir(folder))
        for what, query, body, origin, want in (
                ('no diskette size', 'name=x.img', b'x' * 1000, None, 422),
                ('another origin', 'name=x.img', image, 'http://evil.example', 403),
                ('no such drive', 'name=x.img&drive=3', image, None, 400)):
            status, answer = post(served, query, body, origin)
            check(status == want, f'an upload of {what} gave {status}, not {want}: {answer}')
        status, _ = post(served, 'name=x.img', b'', length=2 * 1474560)
        check(status in (413, 'closed'), f'an upload larger than a diskette gave {status}')
        request = urllib.request.Request(f'{served.origin}/upload?name=x.img', data=image, method='POST')
        request.add_header('Origin', served.origin)
        try:
            urllib.request.urlopen(request, timeout=20)
            check(False, 'an upload without the token was taken')
        except urllib.error.HTTPError as e:
            check(e.code == 403, f'an upload without the token gave {e.code}')
        check(sorted(os.listdir(folder)) == before, f'refused uploads left files: {sorted(os.listdir(folder))}')
    finally:
        check(served.stop() == 0, 'serve ends with status 0 after CTRL-C')


if __name__ == '__main__':
    main(test, sys.argv)
