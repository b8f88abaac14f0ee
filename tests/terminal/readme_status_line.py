"""The status line a new machine shows at 80x26 (tmux runs it) is the one
the README gives as its example, to the character.

usage: readme_status_line.py SLOTDISK WORKDIR
"""
import os
import sys

from tmux_terminal import Run, new_machine

slotdisk, work = os.path.abspath(sys.argv[1]), sys.argv[2]
readme = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
with open(readme, encoding="utf-8") as f:
    example = next((line[4:].rstrip("\n") for line in f if line.startswith("     A: dos.img")), None)
if not example:
    print("FAIL: the README has lost its example of the status line")
    sys.exit(1)

machine = new_machine(slotdisk, work)
run = Run(work, "%s boot %s" % (slotdisk, machine), machine, size=(80, 26))
run.shows("A>")
run.wait_for(lambda s: s.splitlines()[25].rstrip() == example.rstrip(), "the README's status line: " + repr(example))
run.keys("F12")
run.hot_keys()
run.type_text("q")
run.ended(0)
print("ok")
