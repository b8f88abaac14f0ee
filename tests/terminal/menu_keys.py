"""The menu shell in a real terminal (tmux runs it), as a person uses it: the
clock ticks, F4's lines take typing with the cursor on the cell being typed,
INS gives a block cursor that stays visible after a help (F1, ESC), SHIFT-TAB
and DEL reach the field editor, F7 and y leave for C>, EXIT ends the command.

usage: menu_keys.py SLOTDISK WORKDIR
"""
import os
import shutil
import sys

from tmux_terminal import Tmux

slotdisk, work = os.path.abspath(sys.argv[1]), sys.argv[2]
shutil.rmtree(work, ignore_errors=True)
folder = os.path.join(work, "menu")
os.makedirs(folder)
tmux = Tmux(os.path.join(work, "tmux.sock"))
status_file = os.path.join(work, "status")
screen, cursor, wait_for, shows, keys, type_text = (tmux.screen, tmux.cursor, tmux.wait_for, tmux.shows, tmux.keys,
                                                     tmux.type_text)


def cursor_at(column, row):
    """The cursor shown on the PC's cell (1-based)."""
    wait_for(lambda _: cursor() == (column - 1, row - 1, True), "the cursor at row %d, column %d" % (row, column))


tmux.start("%s sdm %s; echo $? > %s; sleep 30" % (slotdisk, folder, status_file))
shows("Selection Number:")
shows("A: DOS diskette")  # what drive A holds: the DOS diskette made in memory
first = screen().splitlines()[0]
wait_for(lambda s: s.splitlines()[0] != first, "the clock ticking")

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
wait_for(lambda s: s.splitlines()[0].startswith("C>"), "C> at the top")
type_text("exit\r")
wait_for(lambda _: os.path.exists(status_file), "the end of slotdisk sdm")
with open(status_file) as f:
    status = f.read().strip()
tmux.run("kill-server")
if status != "0":
    print("FAIL: slotdisk sdm ended with status", status)
    sys.exit(1)
