"""The terminal's F12 keys and CTRL-C, read off the screen as a person sees it
(tmux runs the terminal): the DOS diskette's tab, on as delivered, refuses a
COPY until F12 w lifts it, eject empties A: (status line and DIR A:), insert
brings a diskette back with its own tab, CTRL-C breaks the line being typed,
CTRL-ALT-DEL boots again, a second run on the folder is refused while the
session runs, quit ends with status 0 and leaves machine.ini with the drive
and the tab as the session left them.

usage: hot_keys.py SLOTDISK WORKDIR
"""
import os
import re
import subprocess
import sys
import time

from tmux_terminal import Tmux, new_machine

slotdisk, work = os.path.abspath(sys.argv[1]), sys.argv[2]
machine = new_machine(slotdisk, work)
tmux = Tmux(os.path.join(work, "tmux.sock"))
status_file = os.path.join(work, "status")
screen, fail, wait_for, shows, keys, type_text = (tmux.screen, tmux.fail, tmux.wait_for, tmux.shows, tmux.keys,
                                                   tmux.type_text)


def status_line():
    return screen().splitlines()[25]


def status_shows(text):
    wait_for(lambda s: text in status_line(), "%r on the status line" % text)


def hot_key(key):
    keys("F12")
    status_shows("insert A")
    type_text(key)


def pc_lines(s):
    return [line for line in s.splitlines()[:25] if line.strip()]


def clear():
    type_text("cls\r")
    wait_for(lambda s: pc_lines(s) == ["A>"], "a cleared screen")


# The images are named relative to the machine folder, where the command starts.
tmux.start("%s boot %s; echo $? > %s; sleep 30" % (slotdisk, machine, status_file), machine)
shows("A>")
if "A: dos.img [write-protected]" not in status_line():
    fail("the status line does not name A:'s diskette with its tab on")

type_text("copy command.com x.com\r")
shows("Write protect error writing drive A")
type_text("a")
hot_key("w")
status_shows("A: writable")
clear()
type_text("copy command.com x.com\r")
shows("1 File(s) copied")
clear()

hot_key("e")
status_shows("A: no diskette  B: no diskette | A: diskette ejected")
type_text("dir a:\r")
shows("Not ready error reading drive A")
type_text("a")
wait_for(lambda s: s.count("A>") >= 2, "a prompt after the abort")
if "COMMAND  COM" in screen():
    fail("DIR listed the ejected diskette")
clear()

hot_key("i")
shows("Diskette image for A (ENTER inserts, ESC cancels):")
type_text("dos.img\r")
status_shows("A: dos.img  B: no diskette | A: dos.img inserted")
type_text("dir a:x.com\r")
shows("X        COM")
if "[write-protected]" in status_line():
    fail("dos.img came back with a tab it no longer had")
clear()

type_text("ver")
keys("C-c")
shows("A>ver^C")
wait_for(lambda s: s.count("A>") >= 2, "a new prompt after CTRL-C")
if "Version" in screen():
    fail("the line broken by CTRL-C ran")

type_text("echo before reset\r")
shows("before reset")
hot_key("r")
wait_for(lambda s: "restarted" in s.splitlines()[25] and "before reset" not in s and "A>" in s, "the restart")

# The running session holds the folder: a second run is refused.
second = subprocess.run([slotdisk, "install", machine], capture_output=True, text=True)
if second.returncode != 1 or "is in use by another slotdisk run" not in second.stderr:
    fail("install ran beside the session (status %d): %s" % (second.returncode, second.stderr))

# The session ends with drive A empty, and machine.ini says so.
hot_key("e")
status_shows("A: no diskette")
hot_key("q")
deadline = time.time() + 30
while not os.path.exists(status_file) and time.time() < deadline:
    time.sleep(0.1)
if not os.path.exists(status_file):
    fail("slotdisk did not end after F12 q")
with open(status_file) as f:
    status = f.read().strip()
tmux.run("kill-server")
if status != "0":
    print("FAIL: slotdisk ended with status", status)
    sys.exit(1)
with open(os.path.join(machine, "machine.ini")) as f:
    ini = f.read()
if not re.search(r"^\[a\]\nimage = *\n", ini, re.M):
    print("FAIL: machine.ini does not keep drive A empty as the session left it:\n" + ini)
    sys.exit(1)
if "dos.img = no" not in ini:
    print("FAIL: machine.ini does not keep dos.img's tab as lifted:\n" + ini)
    sys.exit(1)
print("ok")
