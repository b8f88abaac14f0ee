"""What the tmux-based terminal tests share: a tmux server of their own that
runs the command in a terminal (100x30 unless asked), and its screen as a
person sees it."""
import os
import shutil
import subprocess
import sys
import time


class Tmux:
    def __init__(self, socket, session="pc"):
        self.socket, self.session = socket, session

    def run(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null", *args], check=True,
                              capture_output=True, text=True).stdout

    def start(self, command, directory=None, size=(100, 30)):
        where = ["-c", directory] if directory else []
        self.run("new-session", "-d", "-s", self.session, "-x", str(size[0]), "-y", str(size[1]), *where, command)

    def screen(self, escapes=False):
        """The text; with `escapes`, with the SGR sequences of its colours and attributes."""
        return self.run("capture-pane", "-p", *(["-e"] if escapes else []), "-t", self.session)

    def cursor(self):
        """Column and row (from 0), and whether the cursor is shown."""
        x, y, shown = self.run("display", "-p", "-t", self.session,
                               "#{cursor_x} #{cursor_y} #{cursor_flag}").split()
        return int(x), int(y), shown == "1"

    def fail(self, why):
        print("FAIL:", why)
        print(self.screen())
        print("cursor:", self.cursor())
        self.run("kill-server")
        sys.exit(1)

    def wait_for(self, test, what, seconds=30):
        """Until test(screen) holds."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            if test(self.screen()):
                return
            time.sleep(0.1)
        self.fail("the terminal never showed " + what)

    def shows(self, text):
        self.wait_for(lambda s: text in s, repr(text))

    def keys(self, *names):
        self.run("send-keys", "-t", self.session, *names)

    def type_text(self, text):
        self.run("send-keys", "-t", self.session, "-l", text)


class Run(Tmux):
    """One command in a tmux server of its own (each run its own, so none
    waits for the last to go), with TERM and the size as asked."""

    def __init__(self, work, command, directory=None, size=(100, 30), env="TERM=xterm"):
        runs = len([n for n in os.listdir(work) if n.startswith("tmux-")])
        super().__init__(os.path.join(work, "tmux-%d.sock" % runs))
        self.status_file = os.path.join(work, "status-%d" % runs)
        self.start("env %s %s; echo $? > %s; sleep 30" % (env, command, self.status_file), directory, size)

    def ended(self, expected_status):
        """Waits for the command's end; its last screen."""
        self.wait_for(lambda _: os.path.exists(self.status_file), "the end of slotdisk")
        time.sleep(0.1)
        with open(self.status_file) as f:
            status = f.read().strip()
        if status != str(expected_status):
            self.fail("slotdisk ended with status %s, not %s" % (status, expected_status))
        last = self.screen()
        self.run("kill-server")
        return last

    def escape_then(self, key):
        """ESC and a key typed by hand, a moment apart."""
        self.keys("Escape")
        time.sleep(0.05)
        self.type_text(key)

    def hot_keys(self, shown=True):
        """Waits until the F12 panel is open (or, with shown=False, closed)."""
        def panel(s):
            return any(line.startswith((" Hot-key:", " i insert A")) for line in s.splitlines())
        self.wait_for(lambda s: panel(s) == shown, "the hot-keys " + ("open" if shown else "closed"))


def new_machine(slotdisk, work):
    """A clean WORK folder holding a machine from `slotdisk new`; its path."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    machine = os.path.join(work, "m")
    subprocess.run([slotdisk, "new", machine], check=True, capture_output=True)
    return machine
