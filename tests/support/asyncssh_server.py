#!/usr/bin/python3
"""A small SSH server on the asyncssh library, for interoperability tests.

It listens on 127.0.0.1 on a port the system picks and writes that port to --port-file once it
listens (through a temporary file renamed into place, so a reader never sees half a number). Logins
are for --user only, by the methods given: public keys from --authorized-keys, --password, and
keyboard-interactive rounds from --kbdint (JSON: a list of rounds, each a list of
[question, echo, expected answer]). Every login step is written to --log, one line each:

  auth begin USER
  auth publickey offered ALGORITHM-OF-KEY
  auth password ok|refused
  auth kbdint round N ok|refused
  auth ok USER

and asyncssh's own debug lines after them, each starting "asyncssh ".
A session runs its command (or an interactive /bin/sh) through /bin/sh in --work-dir.

--close-session STEP makes every session channel a hostile one: the server opens it, then closes it
in place of an answer at that step: "open" (at once), "agent" (its auth-agent-req), "pty", "shell",
"exec" or "subsystem" (that request). The requests that come after the close get no answer. It logs

  session closed at STEP

--freeze-at-pty stops the whole server (SIGSTOP) when a pty is requested, before it answers.
"""

import argparse
import asyncio
import json
import logging
import os
import signal
import sys
import warnings

warnings.filterwarnings("ignore")
import asyncssh  # noqa: E402


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--port-file", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--host-key", action="append", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--authorized-keys")
    p.add_argument("--password")
    p.add_argument("--kbdint")
    p.add_argument("--work-dir", default="/")
    p.add_argument("--forwarding", action="store_true", help="accept port forwarding requests")
    p.add_argument("--close-session", choices=["open", "agent", "pty", "shell", "exec", "subsystem"])
    p.add_argument("--freeze-at-pty", action="store_true")
    return p.parse_args()


class Log:
    def __init__(self, path):
        self._file = open(path, "a", buffering=1)

    def line(self, text):
        self._file.write(text + "\n")


def make_server_class(args, log):
    rounds = json.loads(args.kbdint) if args.kbdint else []

    class Server(asyncssh.SSHServer):
        def __init__(self):
            self._round = 0

        def begin_auth(self, username):
            log.line(f"auth begin {username}")
            return True

        def public_key_auth_supported(self):
            return args.authorized_keys is not None

        def validate_public_key(self, username, key):
            log.line(f"auth publickey offered {key.get_algorithm()}")
            # Read at each login, as sshd does: a test may authorize keys after the start.
            authorized = asyncssh.read_authorized_keys(args.authorized_keys)
            return username == args.user and authorized.validate(key, "127.0.0.1", "127.0.0.1") is not None

        def password_auth_supported(self):
            return args.password is not None

        def validate_password(self, username, password):
            ok = username == args.user and password == args.password
            log.line(f"auth password {'ok' if ok else 'refused'}")
            return ok

        def kbdint_auth_supported(self):
            return bool(rounds)

        def get_kbdint_challenge(self, username, lang, submethods):
            self._round = 0
            return self._challenge()

        def _challenge(self):
            questions = [(q, bool(echo)) for q, echo, _ in rounds[self._round]]
            return (f"round {self._round + 1}", f"instructions of round {self._round + 1}", "en-US", questions)

        def validate_kbdint_response(self, username, responses):
            expected = [answer for _, _, answer in rounds[self._round]]
            ok = username == args.user and list(responses) == expected
            log.line(f"auth kbdint round {self._round + 1} {'ok' if ok else 'refused'}")
            if not ok:
                return False
            self._round += 1
            return True if self._round == len(rounds) else self._challenge()

        def auth_completed(self):
            log.line(f"auth ok {args.user}")

        def connection_requested(self, dest_host, dest_port, orig_host, orig_port):
            return args.forwarding

        def server_requested(self, listen_host, listen_port):
            return args.forwarding

        def session_requested(self):
            return TrapSession(args, log)

    return Server


class TrapSession(asyncssh.SSHServerSession):
    """A session channel that is closed at the step --close-session names, or freezes the server."""

    def __init__(self, args, log):
        self._args = args
        self._log = log
        self._chan = None

    def close_at(self, step):
        if self._args.close_session != step:
            return False
        self._log.line(f"session closed at {step}")
        self._chan.close()  # what the client asks from now on gets no answer
        return True

    def connection_made(self, chan):
        self._chan = chan
        self.close_at("open")

    def pty_requested(self, term_type, term_size, term_modes):
        if self._args.freeze_at_pty:
            self._log.line("server frozen at pty")
            os.kill(os.getpid(), signal.SIGSTOP)
        return not self.close_at("pty")

    def shell_requested(self):
        return not self.close_at("shell")

    def exec_requested(self, command):
        return not self.close_at("exec")

    def subsystem_requested(self, subsystem):
        return not self.close_at("subsystem")


def close_at_agent_request(log):
    """The auth-agent-req handler of a server whose sessions close at that request."""

    def handler(self, packet):
        packet.check_end()
        log.line("session closed at agent")
        self.close()
        return False  # no answer goes out on a closed channel

    return handler


async def run_session(process, work_dir):
    command = process.command or "/bin/sh -i"
    child = await asyncio.create_subprocess_exec(
        "/bin/sh", "-c", command, cwd=work_dir,
        stdin=asyncio.subprocess.PIPE, stdout=asyncio.subprocess.PIPE, stderr=asyncio.subprocess.PIPE)
    await process.redirect(stdin=child.stdin, stdout=child.stdout, stderr=child.stderr)
    process.exit(await child.wait())


async def main():
    args = parse_args()
    log = Log(args.log)
    # asyncssh's own steps go to the same log: "Verifying request with rsa-sha2-512 key" names the
    # signature algorithm a client used.
    handler = logging.FileHandler(args.log)
    handler.setFormatter(logging.Formatter("asyncssh %(message)s"))
    logging.getLogger("asyncssh").addHandler(handler)
    asyncssh.set_log_level(logging.DEBUG)
    trapped = args.close_session is not None or args.freeze_at_pty
    if args.close_session == "agent":
        asyncssh.channel.SSHServerChannel._process_auth_agent_req_at_openssh_dot_com_request = \
            close_at_agent_request(log)
    # A trapped server's sessions are its TrapSession (Server.session_requested), not processes.
    factory = None if trapped else (lambda process: run_session(process, args.work_dir))
    server = await asyncssh.create_server(
        make_server_class(args, log), "127.0.0.1", 0,
        server_host_keys=args.host_key,
        process_factory=factory,
        encoding=None, allow_pty=True, agent_forwarding=args.close_session == "agent", x11_forwarding=False)
    port = server.sockets[0].getsockname()[1]
    temporary = args.port_file + ".tmp"
    with open(temporary, "w") as out:
        out.write(f"{port}\n")
    os.rename(temporary, args.port_file)
    await asyncio.Event().wait()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
