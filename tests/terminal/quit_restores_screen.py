"""Quitting leaves the terminal as it was, not the PC's screen (tmux runs
it): on xterm through its second screen, on vt100 and ansi, whose entries
have none, by clearing it.

usage: quit_restores_screen.py SLOTDISK WORKDIR
"""
import os
import sys
import time

from tmux_terminal import Run, new_machine

slotdisk, work = os.path.abspath(sys.argv[1]), sys.argv[2]
machine = new_machine(slotdisk, work)

for term in ("xterm", "vt100", "ansi"):
    run = Run(work, "%s boot %s" % (slotdisk, machine), machine, env="TERM=" + term)
    run.shows("A>")
    run.type_text("ver\r")
    run.shows("Version")
    run.escape_then("=")
    time.sleep(0.1)
    run.type_text("q")
    left = run.ended(0)
    for pc_text in ("A>", "Version", "dos.img"):
        if pc_text in left:
            print("FAIL: TERM=%s left the PC's screen behind (%r):\n%s" % (term, pc_text, left))
            sys.exit(1)
print("ok")
