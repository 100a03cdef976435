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
"""

import argparse
import asyncio
import json
import logging
import os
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

    return Server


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
    server = await asyncssh.create_server(
        make_server_class(args, log), "127.0.0.1", 0,
        server_host_keys=args.host_key,
        process_factory=lambda process: run_session(process, args.work_dir),
        encoding=None, allow_pty=True, agent_forwarding=False, x11_forwarding=False)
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
