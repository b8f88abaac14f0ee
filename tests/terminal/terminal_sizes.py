"""Terminals the PC's screen hardly fits (tmux runs them): 80x25 shows the
PC's 25 rows, with the hot-keys (and, after F12 l, the status line; a
message until the next key) over the last; 80x24 says what size is needed
and how to quit, and ESC = q quits on vt100; TERM=dumb, which cannot place
the cursor, is refused at once.

usage: terminal_sizes.py SLOTDISK WORKDIR
"""
import os
import sys
import time

from tmux_terminal import Run, new_machine

slotdisk, work = os.path.abspath(sys.argv[1]), sys.argv[2]
machine = new_machine(slotdisk, work)
boot = "%s boot %s" % (slotdisk, machine)


def last_row(s):
    return s.splitlines()[-1]


run = Run(work, boot, machine, size=(80, 25))
run.shows("A>")
run.type_text("dir\r")
run.wait_for(lambda s: last_row(s).startswith("A>"), "the PC's last row with its prompt")
run.keys("F12")
run.wait_for(lambda s: "insert A" in last_row(s), "the hot-keys over the last row")
run.type_text("l")
run.wait_for(lambda s: "status line: always" in last_row(s), "the status line kept")
time.sleep(0.3)
if "A>" in last_row(run.screen()):
    run.fail("the kept status line is not over the last row")
run.keys("F12")
run.type_text("l")
run.wait_for(lambda s: "status line: messages" in last_row(s), "the message of the status line hidden")
run.type_text("\r")  # a key typed after a message gives the row back
run.wait_for(lambda s: last_row(s).startswith("A>"), "the PC's last row again after a key")
run.keys("F12")
run.type_text("q")
run.ended(0)

run = Run(work, boot, machine, size=(80, 24), env="TERM=vt100")
run.shows("at least 80x25")
run.shows("F12 q (or ESC = q) quits.")
run.escape_then("=")
time.sleep(0.1)
run.type_text("q")
run.ended(0)

run = Run(work, boot, machine, env="TERM=dumb")
if "cannot place the cursor" not in run.ended(2):
    print("FAIL: TERM=dumb is not refused with a message")
    sys.exit(1)
print("ok")
