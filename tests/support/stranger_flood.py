# Connections to a loopback port from a process of another local account (tests run it as nobody
# through setpriv): how far the listener lets such a stranger in. Usage:
#   stranger_flood.py PORT COUNT MODE [--reopen]
# MODE is how far each connection goes before it falls silent: "bare" sends nothing, "request" half a
# request head, "upgrade" a whole WebSocket upgrade. COUNT connections are kept open; with --reopen a
# closed one is replaced at once (a flood of thousands a second when the listener closes them).
# Writes "ready" to stdout once it runs, and connects when it reads a line "go"; then writes:
#   "connected P1 P2 ..."    once the first COUNT have tried (the local ports of those that connected)
#   "closed N received B"    after each close (N so far, B response bytes received by all so far);
#                            under --reopen only after every hundredth
# and ends when its stdin closes.
import errno
import selectors
import socket
import sys

port, count, mode = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
reopen = "--reopen" in sys.argv[4:]
head = f"GET /bridge HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
first_bytes = {
    "bare": b"",
    "request": head.encode(),
    "upgrade": (head + "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n").encode(),
}[mode]

sel = selectors.DefaultSelector()
sel.register(sys.stdin, selectors.EVENT_READ, "stdin")
connected = []
tried = 0
closed = 0
received = 0


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def open_one():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setblocking(False)
    if s.connect_ex(("127.0.0.1", port)) not in (0, errno.EINPROGRESS):
        s.close()
        return False
    sel.register(s, selectors.EVENT_WRITE, "connecting")
    return True


def close_one(s):
    global closed
    sel.unregister(s)
    s.close()
    closed += 1
    if not reopen or closed % 100 == 0:
        say(f"closed {closed} received {received}")
    if reopen:
        open_one()


say("ready")
if sys.stdin.readline().strip() != "go":
    sys.exit(0)
for _ in range(count):
    if not open_one():
        tried += 1
if tried == count:
    say("connected")
while True:
    for key, _ in sel.select():
        s = key.fileobj
        if key.data == "stdin":
            if not sys.stdin.readline():
                sys.exit(0)
        elif key.data == "connecting":
            ok = s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) == 0
            if tried < count:
                tried += 1
                if ok:
                    connected.append(s.getsockname()[1])
                if tried == count:
                    say("connected " + " ".join(map(str, connected)))
            if not ok:
                close_one(s)
                continue
            try:
                s.sendall(first_bytes)  # small: fits the empty send buffer at once
            except OSError:
                close_one(s)
                continue
            sel.modify(s, selectors.EVENT_READ, "open")
        else:
            try:
                data = s.recv(65536)
            except OSError:
                data = b""
            if data:
                received += len(data)
            else:
                close_one(s)
