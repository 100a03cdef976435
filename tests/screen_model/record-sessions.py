#!/usr/bin/env python3
"""Records the interactive sessions that the log export's screen tests replay, where `script` cannot
serve: keystrokes paced by the shell's own output, and a change of the terminal's width in the middle of
a session. Each shell runs under a pseudo-terminal with a fresh HOME; what it writes is saved as NAME.raw
in tests/unit/panes/log_export/fixtures, and the widths as NAME.cols ("OFFSET COLUMNS" a line, the form
a pane log keeps beside it). Needs zsh and fish. Run by hand when a fixture should change."""
import fcntl
import os
import pty
import select
import signal
import struct
import sys
import tempfile
import termios
import time

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "unit", "panes", "log_export", "fixtures")


class Session:
    def __init__(self, argv, home, cols=80, rows=24):
        self.out = bytearray()
        self.widths = [(0, cols)]
        self.rows = rows
        env = {"HOME": home, "TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
               "PATH": "/usr/bin:/bin", "XDG_CONFIG_HOME": os.path.join(home, ".config"),
               "XDG_DATA_HOME": os.path.join(home, ".local", "share"), "XDG_CACHE_HOME": os.path.join(home, ".cache")}
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(home)
            os.execve(argv[0], argv, env)
        self.resize(cols, note=False)

    def resize(self, cols, note=True):
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", self.rows, cols, 0, 0))
        if note:
            self.widths.append((len(self.out), cols))

    def read_quiet(self, quiet=0.4, limit=5.0):
        """Reads until the shell has written nothing for `quiet` seconds."""
        end = time.monotonic() + limit
        last = time.monotonic()
        while time.monotonic() < end and time.monotonic() - last < quiet:
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if ready:
                try:
                    data = os.read(self.fd, 65536)
                except OSError:
                    return
                if not data:
                    return
                self.out += data
                last = time.monotonic()

    def keys(self, *keys):
        for k in keys:
            os.write(self.fd, k.encode() if isinstance(k, str) else k)
            self.read_quiet()

    def save(self, name):
        self.read_quiet()
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        with open(os.path.join(OUT, name + ".raw"), "wb") as f:
            f.write(self.out)
        if len(self.widths) > 1:
            with open(os.path.join(OUT, name + ".cols"), "w") as f:
                f.writelines(f"{at} {cols}\n" for at, cols in self.widths)
        print(f"recorded {name}.raw ({len(self.out)} bytes)")


def completion_files(home):
    os.makedirs(os.path.join(home, "cdir"))
    for i in range(1, 10):
        open(os.path.join(home, "cdir", f"alpha-file-with-a-long-name-{i:02d}.txt"), "w").close()


def zsh_completion():
    """zsh's completion list below the command line, erased when the completion is chosen, with a
    right prompt."""
    with tempfile.TemporaryDirectory() as home:
        completion_files(home)
        with open(os.path.join(home, ".zshrc"), "w") as f:
            f.write("PS1='%% '\nRPROMPT='[rp 1]'\nautoload -Uz compinit\ncompinit -u\n")
        s = Session(["/usr/bin/zsh", "-i"], home)
        s.read_quiet(1.0)
        s.keys("ls ~/cdir/al", "\t", "\t", "1", "\t", "\r")
        s.keys("echo done\r", "exit\r")
        s.save("zsh_completion")


def fish_completion():
    """fish's completion pager below the command line, erased when the completion is chosen, and its
    autosuggestions."""
    with tempfile.TemporaryDirectory() as home:
        completion_files(home)
        conf = os.path.join(home, ".config", "fish")
        os.makedirs(conf)
        with open(os.path.join(conf, "config.fish"), "w") as f:
            f.write("function fish_prompt; echo -n '> '; end\nfunction fish_greeting; end\n"
                    "function fish_right_prompt; echo -n '[rp 1]'; end\n")
        s = Session(["/usr/bin/fish", "-i"], home)
        s.read_quiet(1.5)
        s.keys("ls ~/cdir/al", "\t", "\t", "\x1b[B", "\r", "\r")
        s.keys("echo done\r", "exit\r")
        s.save("fish_completion")


def resize_in_a_line():
    """A command typed at 80 columns, the terminal narrowed to 40 while it is typed, then finished."""
    with tempfile.TemporaryDirectory() as home:
        rc = os.path.join(home, "rc")
        with open(rc, "w") as f:
            f.write("PS1='$ '\n")
        s = Session(["/bin/bash", "--noprofile", "--rcfile", rc, "-i"], home)
        s.read_quiet(1.0)
        s.keys("echo " + "w" * 60)
        s.resize(40)
        s.read_quiet(1.0)
        s.keys("v" * 30, "\r", "echo done\r", "exit\r")
        s.save("resize_wrap")


if __name__ == "__main__":
    for record in (zsh_completion, fish_completion, resize_in_a_line):
        if len(sys.argv) < 2 or record.__name__ in sys.argv[1:]:
            record()
