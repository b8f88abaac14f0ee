"""A critical error answered Abort while DOS loads COMMAND.COM, in the
terminal: DOS shows "Bad or missing Command Interpreter" and halts, F12 q
quits, the command ends with status 0 and the terminal is as it was (echo
and line editing on).

usage: abort_restores_terminal.py SLOTDISK WORKDIR
"""
import fcntl
import os
import pty
import select
import struct
import sys
import termios
import time

from tmux_terminal import new_machine

slotdisk, work = sys.argv[1], sys.argv[2]
machine = new_machine(slotdisk, work)
with open(os.path.join(machine, "dos.img"), "r+b") as image:  # COMMAND.COM's chain broken
    image.seek(671)
    image.write(b"\0\0")


def fail(why, seen=b""):
    print("FAIL:", why)
    print(seen.decode("utf-8", "replace")[-3000:])
    sys.exit(1)


pid, fd = pty.fork()
if pid == 0:
    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
    os.environ["TERM"] = "xterm"
    os.execv(slotdisk, [slotdisk, "boot", machine])

attrs_before = termios.tcgetattr(fd)
seen = b""


def wait_for(text, seconds=30):
    global seen
    deadline = time.time() + seconds
    while time.time() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
            if text in seen:
                return
    fail("the terminal never showed %r" % text, seen)


wait_for(b"Abort, Retry, Ignore?")
os.write(fd, b"a")
wait_for(b"Bad or missing Command Interpreter")
os.write(fd, b"\x1b[24~")  # F12
time.sleep(0.5)
os.write(fd, b"q")
deadline = time.time() + 30
status = None
while time.time() < deadline:
    try:
        select.select([fd], [], [], 0.2)
        os.read(fd, 65536)
    except OSError:
        pass
    done, status = os.waitpid(pid, os.WNOHANG)
    if done:
        break
else:
    os.kill(pid, 9)
    fail("slotdisk did not end after F12 q", seen)

if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
    fail("slotdisk ended with wait status %d" % status, seen)
attrs_after = termios.tcgetattr(fd)
lflag = attrs_after[3]
if not (lflag & termios.ECHO) or not (lflag & termios.ICANON):
    fail("the terminal was left without echo or line editing", seen)
print("ok")
