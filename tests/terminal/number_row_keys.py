"""The menu shell on TERM=vt100, whose terminfo entry has no F5 to F12 (tmux
runs it): ESC and the number row give F4, F5 and F7, a lone ESC still
reaches the PC at once as ESC, xterm's F12 sequence opens the hot-keys
instead of typing "[24~" (also when a slow link splits it), a sequence
nobody knows types nothing, and ESC = q quits. On TERM=ansi, which names no
F-key, xterm's F5, F7 and F12 work.

usage: number_row_keys.py SLOTDISK WORKDIR
"""
import os
import shutil
import sys
import time

from tmux_terminal import Run

slotdisk, work = os.path.abspath(sys.argv[1]), sys.argv[2]
shutil.rmtree(work, ignore_errors=True)
folder = os.path.join(work, "menu")
os.makedirs(folder)

run = Run(work, "%s sdm %s" % (slotdisk, folder), env="TERM=vt100")
run.shows("Selection Number:")
if "F1-F12: ESC 1-9 0 - =" not in run.screen().splitlines()[25]:
    run.fail("the status line does not offer the number row")
run.escape_then("4")
run.shows("ENTER DOS COMMAND(S)")
run.keys("Escape")
run.shows("to Send Commands")
run.keys("Escape")
run.shows("Selection Number:")
run.escape_then("5")
run.shows("MODIFY MENU")
run.keys("Escape")
run.wait_for(lambda s: "MODIFY MENU" not in s and "Selection Number:" in s, "the menu again after ESC")
run.keys("F12")  # as xterm sends it: ESC [ 2 4 ~
run.hot_keys()
run.keys("Escape")
run.hot_keys(shown=False)
run.escape_then("[24~")  # the same split by a slow link
run.hot_keys()
run.keys("Escape")
run.hot_keys(shown=False)
run.escape_then("[99~")  # a key nobody knows
time.sleep(0.5)
selection = [line for line in run.screen().splitlines() if "Selection Number:" in line][0]
if any(c.isdigit() for c in selection):
    run.fail("an escape sequence reached the PC as characters")
run.escape_then("7")
run.shows("Exit to DOS (Y/N) ?")
run.type_text("n")
run.wait_for(lambda s: "Exit to DOS" not in s, "the question answered")
run.escape_then("=")
run.hot_keys()
run.type_text("q")
run.ended(0)

# ansi names no F-key at all: xterm's own F5, F7 and F12 still work.
run = Run(work, "%s sdm %s" % (slotdisk, folder), env="TERM=ansi")
run.shows("Selection Number:")
run.keys("F5")
run.shows("MODIFY MENU")
run.keys("Escape")
run.wait_for(lambda s: "MODIFY MENU" not in s, "the menu again after ESC")
run.keys("F7")
run.shows("Exit to DOS (Y/N) ?")
run.type_text("n")
run.keys("F12")
run.hot_keys()
run.type_text("q")
run.ended(0)
print("ok")
