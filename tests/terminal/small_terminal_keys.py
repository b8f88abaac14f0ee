"""Keys typed while the terminal is too small for the PC (tmux runs it) never
reach it: the note counts them as dropped, and once the terminal has grown
the PC's screen is as it was, with a message of how many were dropped.
F12 q still quits while the terminal is small.

usage: small_terminal_keys.py SLOTDISK WORKDIR
"""
import os
import sys
import time

from tmux_terminal import Run, new_machine

slotdisk, work = os.path.abspath(sys.argv[1]), sys.argv[2]
machine = new_machine(slotdisk, work)


def note_says(text):
    """The too-small note, however it is wrapped, says `text`."""
    run.wait_for(lambda s: text in " ".join(line.strip() for line in s.splitlines() if line.strip()), repr(text))


run = Run(work, "%s boot %s" % (slotdisk, machine), machine, size=(80, 26))
run.shows("A>")
run.run("resize-window", "-t", run.session, "-x", "60", "-y", "20")
note_says("Keys typed now do not reach the PC.")
run.type_text("dir\r")
run.keys("C-c")  # CTRL-BREAK waits as well
note_says("(5 keys dropped).")
run.run("resize-window", "-t", run.session, "-x", "80", "-y", "26")
run.shows("A>")
time.sleep(0.3)
screen = run.screen()
if "dir" in screen.lower() or "^C" in screen:
    run.fail("a key typed while the terminal was too small reached the PC")
run.keys("F12")  # the message whole in the panel
run.shows("5 keys typed while the terminal was too small did not reach the PC")
run.keys("Escape")
run.hot_keys(shown=False)
# The PC takes keys again once it is shown.
run.type_text("ver\r")
run.shows("Version")
run.run("resize-window", "-t", run.session, "-x", "60", "-y", "20")
note_says("Keys typed now do not reach the PC")
run.keys("F12")
time.sleep(0.3)
run.type_text("q")
run.ended(0)
print("ok")
