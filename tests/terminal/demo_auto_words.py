"""demo in the terminal (tmux runs it) names its machine folder on the
status line, and after F12 q the command names the folder and the command
that boots it again; under demo --auto, a key of the user's ends the play at
once (nothing more is typed for them).

usage: demo_auto_words.py SLOTDISK WORKDIR
"""
import os
import shutil
import sys
import time

from tmux_terminal import Run

slotdisk, work = os.path.abspath(sys.argv[1]), sys.argv[2]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)


def status(screen):
    return screen.splitlines()[25]


def quit_and_next_named(run, folder):
    run.keys("F12")
    run.hot_keys()
    run.type_text("q")
    after = run.ended(0)
    if "Next: slotdisk boot " + folder not in " ".join(after.split()):
        print("FAIL: after the demo the next command is not named:\n" + after)
        sys.exit(1)


folder = os.path.join(work, "plain")
run = Run(work, "%s demo --dir %s" % (slotdisk, folder), size=(200, 30))
run.wait_for(lambda s: "| " + folder + " " in status(s), "the machine folder on the status line")
quit_and_next_named(run, folder)

folder = os.path.join(work, "auto")
run = Run(work, "%s demo --auto --dir %s" % (slotdisk, folder), size=(200, 30))
run.wait_for(lambda s: "Auto-play in" in status(s), "the countdown")
run.type_text("x")
run.wait_for(lambda s: "Auto-play ended at your key" in status(s), "the play ended by the key")
time.sleep(5)  # longer than the prompt's countdown
prompt = [line.strip() for line in run.screen().splitlines() if line.startswith("A>")]
if prompt != ["A>x"]:
    run.fail("the play went on typing after the user's key: %r" % prompt)
quit_and_next_named(run, folder)
print("ok")
