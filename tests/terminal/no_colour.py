"""Colours as the terminal and the user want them (tmux runs the menu shell):
TERM=ansi shows colours, NO_COLOR set shows none on a 256-colour terminal.

usage: no_colour.py SLOTDISK WORKDIR
"""
import os
import re
import shutil
import sys

from tmux_terminal import Run

slotdisk, work = os.path.abspath(sys.argv[1]), sys.argv[2]
shutil.rmtree(work, ignore_errors=True)
folder = os.path.join(work, "menu")
os.makedirs(folder)


def colours(text):
    """The colour parameters (other than the default ones) of the SGR sequences in text."""
    return [p for sgr in re.findall(r"\x1b\[([0-9;]*)m", text) for p in sgr.split(";")
            if p and p not in ("39", "49") and (30 <= int(p) <= 49 or 90 <= int(p) <= 107)]


for env, coloured in (("TERM=ansi", True), ("TERM=xterm-256color NO_COLOR=1", False)):
    run = Run(work, "%s sdm %s" % (slotdisk, folder), env=env)
    run.shows("Selection Number:")
    seen = colours(run.screen(escapes=True))
    if bool(seen) != coloured:
        run.fail("%s shows %s" % (env, "colours %s" % seen[:5] if seen else "no colours"))
    run.keys("F12")
    run.hot_keys()
    run.type_text("q")
    run.ended(0)
print("ok")
