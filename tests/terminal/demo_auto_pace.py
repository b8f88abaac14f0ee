"""demo --auto in the terminal (tmux runs it) goes at a pace a person can
follow: the status line says what comes next and counts down to it, the
prompt with almost no text still stays the least time (4 s), the command is
typed key by key, and the welcome box stays well beyond that. The test
quits in the welcome box; the whole play takes one to two minutes.

usage: demo_auto_pace.py SLOTDISK WORKDIR
"""
import os
import re
import shutil
import sys
import time

from tmux_terminal import Run

slotdisk, work = os.path.abspath(sys.argv[1]), sys.argv[2]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
run = Run(work, "%s demo --auto --dir %s" % (slotdisk, os.path.join(work, "m")))


def status(screen):
    return screen.splitlines()[25]


def countdown(screen, action):
    """The seconds the status line gives until `action`, or None."""
    found = re.search(r"Auto-play in (\d+) s: " + re.escape(action), status(screen))
    return int(found.group(1)) if found else None


run.wait_for(lambda s: countdown(s, "type c:install c, ENTER") is not None, "what the prompt is for")
counted_at = time.time()
typed = set()
first_key_at = None
while time.time() - counted_at < 15:
    line = next((l for l in run.screen().splitlines() if l.startswith("A>")), "A>")
    typed.add(line.strip())
    if first_key_at is None and line.strip() != "A>":
        first_key_at = time.time()
    if line.strip() == "A>c:install c":
        break
    time.sleep(0.03)
else:
    run.fail("the command was never typed")
partial = [t for t in typed if t not in ("A>", "A>c:install c")]
if not partial:
    run.fail("the command came all at once, not key by key: " + repr(sorted(typed)))

# Seen a little late at worst, so a little under 4 s.
if first_key_at - counted_at < 3.0:
    run.fail("the prompt stayed %.1f s, not the least of 4 s" % (first_key_at - counted_at))

run.shows("Slotdisk Installation Ver")
box_at = time.time()
run.wait_for(lambda s: countdown(s, "ENTER") is not None, "the countdown to ENTER in the welcome box")
first = countdown(run.screen(), "ENTER")
time.sleep(max(0.0, box_at + 4.5 - time.time()))
screen = run.screen()
if "Slotdisk Installation Ver" not in screen or "blank diskette" in screen:
    run.fail("the welcome box went before 4.5 s")
later = countdown(screen, "ENTER")
if later is None or later >= first:
    run.fail("the countdown did not go down (%s, then %s)" % (first, later))
run.keys("F12")
run.hot_keys()
run.type_text("q")
run.ended(0)
print("ok")
