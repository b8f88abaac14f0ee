"""F12 s in the terminal (tmux runs it) writes the PC's screen as a PNG into
the machine folder, under the first free name screen-NNN.png (an existing
picture is never replaced), and names it in the status line (its whole path in the F12 panel); the picture is
the one --screen x.png gives of the same screen.

usage: screenshot.py SLOTDISK WORKDIR
"""
import os
import sys

from tmux_terminal import Run, new_machine

slotdisk, work = os.path.abspath(sys.argv[1]), sys.argv[2]
machine = new_machine(slotdisk, work)
kept = os.path.join(machine, "screen-001.png")
with open(kept, "wb") as f:
    f.write(b"an earlier picture")
final = os.path.join(work, "final.png")

run = Run(work, "%s boot %s --screen %s" % (slotdisk, machine, final), machine)
run.shows("A>")
run.type_text("echo picture\r")
run.wait_for(lambda s: s.count("A>") >= 2, "the prompt after ECHO")
run.keys("F12")
run.hot_keys()
run.type_text("s")
run.wait_for(lambda s: "screen-002.png written: /" in s.splitlines()[25], "the picture's name on the status line")
run.keys("F12")
run.hot_keys()
# The F12 panel shows the message whole: the picture's whole path.
whole = os.path.join(os.path.abspath(machine), "screen-002.png")
run.wait_for(lambda s: whole in "".join(line.strip() for line in s.splitlines()), "the picture's whole path")
run.type_text("q")
run.ended(0)

with open(kept, "rb") as f:
    if f.read() != b"an earlier picture":
        print("FAIL: F12 s replaced screen-001.png")
        sys.exit(1)
with open(os.path.join(machine, "screen-002.png"), "rb") as f:
    shot = f.read()
with open(final, "rb") as f:
    if not shot.startswith(b"\x89PNG") or shot != f.read():
        print("FAIL: screen-002.png is not the picture --screen gives")
        sys.exit(1)
print("ok")
