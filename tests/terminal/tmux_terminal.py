"""What the tmux-based terminal tests share: a tmux server of their own that
runs the command in a terminal (100x30 unless asked), and its screen as a
person sees it."""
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
