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

--ignore-keepalives leaves every keep-alive unanswered, not even refused: the global request
keepalive@openssh.com and the client's auth-agent@openssh.com channel open. Each one logs

  keepalive ignored

--chatter N makes every session's shell write lines "line I", one every --chatter-period seconds,
until the server has left N keep-alives unanswered (--ignore-keepalives; 0: no line at all); it logs
"chatter done" and says nothing more, the connection left open.

--disconnect-text-file PATH: the server disconnects (reason 2, protocol error) with the text of that
file (UTF-8) at --disconnect-at STEP: "pty" (in place of the pty request's answer), "forward" (in
place of a tcpip-forward request's answer) or "shell" (the shell started, it writes "ready" and
disconnects a moment later). It logs

  disconnected at STEP

--refuse-pty answers every pty request with a failure; the shell runs all the same, without one.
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
    p.add_argument("--ignore-keepalives", action="store_true")
    p.add_argument("--chatter", type=int)
    p.add_argument("--chatter-period", type=float, default=1.5)
    p.add_argument("--disconnect-text-file")
    p.add_argument("--disconnect-at", choices=["pty", "forward", "shell"], default="shell")
    p.add_argument("--refuse-pty", action="store_true")
    return p.parse_args()


class Log:
    def __init__(self, path):
        self._file = open(path, "a", buffering=1)

    def line(self, text):
        self._file.write(text + "\n")


def disconnect(args, log, connection, step):
    if args.disconnect_text_file is None or args.disconnect_at != step:
        return False
    with open(args.disconnect_text_file, encoding="utf-8") as f:
        text = f.read()
    log.line(f"disconnected at {step}")
    # The disconnect alone, as a server that drops everything sends it: asyncssh's own disconnect()
    # closes every channel first, which a client takes for the shell's end.
    connection._send_disconnect(asyncssh.DISC_PROTOCOL_ERROR, text, "en-US")
    connection._force_close(None)
    return True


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

        def connection_made(self, conn):
            self._conn = conn

        def server_requested(self, listen_host, listen_port):
            if disconnect(args, log, self._conn, "forward"):
                return False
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

    def disconnect_at(self, step):
        return disconnect(self._args, self._log, self._chan.get_connection(), step)

    def pty_requested(self, term_type, term_size, term_modes):
        if self._args.freeze_at_pty:
            self._log.line("server frozen at pty")
            os.kill(os.getpid(), signal.SIGSTOP)
        if self.disconnect_at("pty"):
            return False
        return not self.close_at("pty")

    def shell_requested(self):
        return not self.close_at("shell")

    def session_started(self):
        if self._args.disconnect_text_file is not None and self._args.disconnect_at == "shell":
            self._chan.write(b"ready\r\n")
            asyncio.get_event_loop().call_later(0.2, self.disconnect_at, "shell")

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


async def chatter(process, args, log):
    """A shell that writes its lines, then says nothing more and never ends."""
    line = 0
    while ignored_keepalives < args.chatter:
        line += 1
        process.stdout.write(f"line {line}\r\n".encode())
        await asyncio.sleep(args.chatter_period)
    log.line("chatter done")
    await asyncio.Event().wait()


ignored_keepalives = 0


def ignore_keepalives(log):
    """Drops both keep-alive forms unanswered; every other request and open is handled as before."""
    handlers = asyncssh.connection.SSHConnection._packet_handlers
    global_request = handlers[asyncssh.connection.MSG_GLOBAL_REQUEST]
    channel_open = handlers[asyncssh.connection.MSG_CHANNEL_OPEN]

    def first_string(packet):
        start = packet._idx
        name = packet.get_string()
        packet._idx = start  # the handler reads the packet from where it began
        return name

    def ignored():
        global ignored_keepalives
        ignored_keepalives += 1
        log.line("keepalive ignored")

    def on_global_request(self, pkttype, pktid, packet):
        if first_string(packet) == b"keepalive@openssh.com":
            return ignored()
        global_request(self, pkttype, pktid, packet)

    def on_channel_open(self, pkttype, pktid, packet):
        if first_string(packet) == b"auth-agent@openssh.com":
            return ignored()
        channel_open(self, pkttype, pktid, packet)

    handlers[asyncssh.connection.MSG_GLOBAL_REQUEST] = on_global_request
    handlers[asyncssh.connection.MSG_CHANNEL_OPEN] = on_channel_open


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
    trapped = args.close_session is not None or args.freeze_at_pty or args.disconnect_text_file is not None
    if args.close_session == "agent":
        asyncssh.channel.SSHServerChannel._process_auth_agent_req_at_openssh_dot_com_request = \
            close_at_agent_request(log)
    if args.ignore_keepalives:
        ignore_keepalives(log)
    # A trapped server's sessions are its TrapSession (Server.session_requested), not processes.
    if trapped:
        factory = None
    elif args.chatter is not None:
        factory = lambda process: chatter(process, args, log)  # noqa: E731
    else:
        factory = lambda process: run_session(process, args.work_dir)  # noqa: E731
    server = await asyncssh.create_server(
        make_server_class(args, log), "127.0.0.1", 0,
        server_host_keys=args.host_key,
        process_factory=factory,
        encoding=None, allow_pty=not args.refuse_pty, agent_forwarding=args.close_session == "agent",
        x11_forwarding=False)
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
