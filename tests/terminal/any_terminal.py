"""The front end on terminals other than a roomy xterm (tmux runs each, with
TERM as named): on vt100 the number row after ESC gives the menu F4, F5 and
F7, a lone ESC still reaches the PC, F12's xterm sequence opens the hot-keys
rather than typing "[24~", and ESC = q quits; dumb is refused at once; 80x25
shows the PC's 25 rows with the hot-keys over the last; 80x24 says what size
is needed and how to quit; NO_COLOR gives no colours.

usage: any_terminal.py SLOTDISK WORKDIR
"""
import os
import re
import shutil
import subprocess
import sys
import time

from tmux_terminal import Tmux

slotdisk, work = os.path.abspath(sys.argv[1]), sys.argv[2]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
machine = os.path.join(work, "m")
subprocess.run([slotdisk, "new", machine], check=True, capture_output=True)
menu_folder = os.path.join(work, "menu")
os.makedirs(menu_folder)
status_file = os.path.join(work, "status")
tmux = None


def colours(text):
    """The colour parameters of the SGR sequences in text."""
    return [p for sgr in re.findall(r"\x1b\[([0-9;]*)m", text) for p in sgr.split(";")
            if p and p not in ("39", "49") and (30 <= int(p) <= 49 or 90 <= int(p) <= 107)]


def start(command, size=(100, 30), env="TERM=xterm"):
    """Each run its own tmux server, so that none waits for the last to go."""
    global tmux, screen, fail, wait_for, shows, keys, type_text
    if os.path.exists(status_file):
        os.remove(status_file)
    tmux = Tmux(os.path.join(work, "tmux-%d.sock" % len(os.listdir(work))))
    screen, fail, wait_for, shows, keys, type_text = (tmux.screen, tmux.fail, tmux.wait_for, tmux.shows, tmux.keys,
                                                       tmux.type_text)
    tmux.start("env %s %s; echo $? > %s; sleep 30" % (env, command, status_file), machine, size)


def ended(expected_status):
    wait_for(lambda _: os.path.exists(status_file), "the end of slotdisk")
    time.sleep(0.1)
    with open(status_file) as f:
        status = f.read().strip()
    if status != str(expected_status):
        fail("slotdisk ended with status %s, not %s" % (status, expected_status))
    last = screen()
    tmux.run("kill-server")
    return last


def escape_then(key):
    """ESC and a key typed by hand, a moment apart."""
    keys("Escape")
    time.sleep(0.05)
    type_text(key)


# vt100: no F5 to F12 in its terminfo entry.
start("%s sdm %s" % (slotdisk, menu_folder), env="TERM=vt100")
shows("Selection Number:")
if "ESC then 1-9 0 - = are F1-F12" not in screen().splitlines()[25]:
    fail("the status line does not offer the number row")
escape_then("4")
shows("ENTER DOS COMMAND(S)")
keys("Escape")
shows("to Send Commands")
keys("Escape")
shows("Selection Number:")
escape_then("5")
shows("MODIFY MENU")
keys("Escape")
wait_for(lambda s: "MODIFY MENU" not in s and "Selection Number:" in s, "the menu again after ESC")
keys("F12")  # what xterm sends: ESC [ 2 4 ~
shows("Hot-key")
keys("Escape")
wait_for(lambda s: "Hot-key" not in s, "the hot-keys closed by ESC")
if "[24~" in screen() or "24~" in screen().splitlines()[2]:
    fail("F12's sequence reached the PC as characters")
escape_then("7")
shows("Exit to DOS (Y/N) ?")
type_text("n")
wait_for(lambda s: "Exit to DOS" not in s, "the question answered")
escape_then("=")
shows("Hot-key")
type_text("q")
ended(0)

# ansi is refused nothing, and has colours.
start("%s sdm %s" % (slotdisk, menu_folder), env="TERM=ansi")
shows("Selection Number:")
if not colours(screen(escapes=True)):
    fail("TERM=ansi shows the menu without colours")
keys("F12")
shows("Hot-key")
type_text("q")
ended(0)

# NO_COLOR: the same menu in the monochrome look.
start("%s sdm %s" % (slotdisk, menu_folder), env="TERM=xterm-256color NO_COLOR=1")
shows("Selection Number:")
seen = screen(escapes=True)
if colours(seen):
    fail("NO_COLOR still shows colours: %s" % colours(seen)[:5])
keys("F12")
shows("Hot-key")
type_text("q")
ended(0)

# dumb cannot place the cursor.
start("%s boot %s" % (slotdisk, machine), env="TERM=dumb")
if "cannot place the cursor" not in ended(2):
    print("FAIL: TERM=dumb is not refused with a message")
    sys.exit(1)

# 80x25: the PC's 25 rows, the hot-keys over the last one while open.
start("%s boot %s" % (slotdisk, machine), size=(80, 25))
shows("A>")
type_text("dir\r")
wait_for(lambda s: s.splitlines()[-1].startswith("A>"), "the PC's last row with its prompt")
keys("F12")
wait_for(lambda s: "insert A" in s.splitlines()[-1], "the hot-keys over the last row")
type_text("l")
wait_for(lambda s: "status line kept" in s.splitlines()[-1], "the status line kept")
time.sleep(0.3)
if "A>" in screen().splitlines()[-1]:
    fail("the kept status line is not over the last row")
keys("F12")
type_text("l")
wait_for(lambda s: s.splitlines()[-1].startswith("A>"), "the PC's last row again after the message")
keys("F12")
type_text("q")
ended(0)

# 80x24: too small, with the size it needs and the way out.
start("%s boot %s" % (slotdisk, machine), size=(80, 24), env="TERM=vt100")
shows("at least 80x25")
shows("F12 q (or ESC = q) quits.")
escape_then("=")
time.sleep(0.1)
type_text("q")
ended(0)
print("ok")
