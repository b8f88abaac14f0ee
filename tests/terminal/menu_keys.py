"""The menu shell in a real terminal (tmux runs it), as a person uses it: the
clock ticks, F4's lines take typing with the cursor on the cell being typed,
INS gives a block cursor that stays visible after a help (F1, ESC), SHIFT-TAB
and DEL reach the field editor, F7 and y leave for C>, EXIT ends the command.

usage: menu_keys.py SLOTDISK WORKDIR
"""
import os
import shutil
import subprocess
import sys
import time

slotdisk, work = os.path.abspath(sys.argv[1]), sys.argv[2]
shutil.rmtree(work, ignore_errors=True)
folder = os.path.join(work, "menu")
os.makedirs(folder)
socket = os.path.join(work, "tmux.sock")
status_file = os.path.join(work, "status")


def tmux(*args):
    return subprocess.run(["tmux", "-S", socket, "-f", "/dev/null", *args], check=True,
                          capture_output=True, text=True).stdout


def screen():
    return tmux("capture-pane", "-p", "-t", "pc")


def cursor():
    x, y, shown = tmux("display", "-p", "-t", "pc", "#{cursor_x} #{cursor_y} #{cursor_flag}").split()
    return int(x), int(y), shown == "1"


def fail(why):
    print("FAIL:", why)
    print(screen())
    print("cursor:", cursor())
    tmux("kill-server")
    sys.exit(1)


def wait_for(test, what, seconds=30):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if test():
            return
        time.sleep(0.1)
    fail("the terminal never showed " + what)


def shows(text):
    wait_for(lambda: text in screen(), repr(text))


def keys(*names):
    tmux("send-keys", "-t", "pc", *names)


def type_text(text):
    tmux("send-keys", "-t", "pc", "-l", text)


def cursor_at(column, row):
    """The cursor shown on the PC's cell (1-based)."""
    wait_for(lambda: cursor() == (column - 1, row - 1, True), "the cursor at row %d, column %d" % (row, column))


tmux("new-session", "-d", "-s", "pc", "-x", "100", "-y", "30",
     "%s sdm %s; echo $? > %s; sleep 30" % (slotdisk, folder, status_file))
shows("Selection Number:")
first = screen().splitlines()[0]
wait_for(lambda: screen().splitlines()[0] != first, "the clock ticking")

keys("F4")
shows("ENTER DOS COMMAND(S)")
cursor_at(18, 6)
type_text("dir")
cursor_at(21, 6)
keys("IC")
type_text("x")
cursor_at(22, 6)
keys("F1")
shows("DOS COMMANDS HELP")
keys("Escape")
shows("ENTER DOS COMMAND(S)")
cursor_at(18, 6)
keys("BTab")
cursor_at(18, 17)
keys("Up", "DC")
type_text("q")
shows("q")
keys("Escape")
shows("to Send Commands")
keys("Escape")
shows("Selection Number:")

keys("F7")
shows("Exit to DOS (Y/N) ?")
type_text("y")
wait_for(lambda: screen().splitlines()[0].startswith("C>"), "C> at the top")
type_text("exit\r")
wait_for(lambda: os.path.exists(status_file), "the end of slotdisk sdm")
with open(status_file) as f:
    status = f.read().strip()
tmux("kill-server")
if status != "0":
    print("FAIL: slotdisk sdm ended with status", status)
    sys.exit(1)
