"""Drive B in the terminal as drive A (tmux runs it): the insert prompt lists
the machine folder's images and TAB completes a name (a shared start, then
the one name), B's image and its tab show on the status line, F12 w and e ask
for the drive and act on B, and a message too long for the status line is
cut with a mark and read whole above the F12 keys.

usage: drive_b.py SLOTDISK WORKDIR
"""
import os
import shutil
import sys

from tmux_terminal import Run, new_machine

slotdisk, work = os.path.abspath(sys.argv[1]), sys.argv[2]
machine = new_machine(slotdisk, work)
for name in ("disk1.img", "disk2.img"):
    shutil.copy(os.path.join(machine, "blank.img"), os.path.join(machine, name))

run = Run(work, "%s boot %s" % (slotdisk, machine), machine)


def status(s):
    return s.splitlines()[25]


def status_shows(text):
    run.wait_for(lambda s: text in status(s), "%r on the status line" % text)


def panel(s):
    """The rows the panel covers above the status line, joined."""
    return " ".join(line.strip() for line in s.splitlines()[14:25])


def hot_key(key):
    run.keys("F12")
    run.hot_keys()
    run.type_text(key)


run.shows("A>")
status_shows("A: dos.img [write-protected]  B: no diskette")

hot_key("b")
run.shows("Diskette image for B (ENTER inserts, ESC cancels):")
run.wait_for(lambda s: "blank.img  disk1.img  disk2.img  dos.img" in panel(s), "the folder's images listed")
run.type_text("di")
run.keys("Tab")
status_shows("ESC cancels): disk")
run.wait_for(lambda s: "disk1.img  disk2.img" in panel(s) and "dos.img" not in panel(s), "the candidates alone")
run.keys("C-u")
run.type_text("bl")
run.keys("Tab")
status_shows("ESC cancels): blank.img")
run.keys("Enter")
status_shows("A: dos.img [write-protected]  B: blank.img | B: blank.img inserted")

hot_key("w")
status_shows("which drive?  a (A: dos.img), b (B: blank.img)")
run.type_text("b")
status_shows("B: blank.img [write-protected] | B: write-protected")
hot_key("e")
status_shows("which drive?")
run.type_text("b")
status_shows("B: no diskette | B: diskette ejected")

long_name = "/nonexistent/" + "a-very-long-folder-name-" * 4 + "x.img"
hot_key("b")
run.shows("Diskette image for B")
run.type_text(long_name + "\r")
status_shows("B: cannot open")
if "…" not in status(run.screen()) or "No such file" in status(run.screen()):
    run.fail("the long message is not cut with a mark")
run.keys("F12")
run.hot_keys()
whole = "".join(("B: cannot open disk image %s: No such file or directory" % long_name).split())
run.wait_for(lambda s: whole in "".join(panel(s).split()), "the whole message above the F12 keys")
run.type_text("q")
run.ended(0)
print("ok")
