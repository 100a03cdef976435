// Drops a text/uri-list on a window the way a desktop file manager does (the XDND protocol, version
// 5): enter, position at the window's centre, drop, then hand over the data when the window asks.
// Usage: xdnd_drop WINDOW URI_LIST. Exits 0 once the window reports the drop finished and accepted.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// Set once by main before the first message goes out; send and next_event rely on them.
static Display* dpy;
static Window src, target;
static Atom a_aware, a_enter, a_position, a_status, a_drop, a_finished, a_selection, a_copy, a_uris, a_targets;

// Sends one XDND client message to the target. The first data slot holds the source window, which
// tells the target where to send its answers; the other four depend on the message type.
static void send(Atom type, long l1, long l2, long l3, long l4) {
  XEvent e;
  memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = target;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long)src;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(dpy, target, False, NoEventMask, &e);
  XFlush(dpy);
}

// The next event, or 0 when none came within the deadline.
static int next_event(XEvent* e, time_t deadline) {
  // Xlib's own queue is checked before the socket, because an event already read from it would not
  // wake poll. Waiting in slices of 100 ms lets the deadline be looked at again; an event already
  // queued is returned even after it.
  while (!XPending(dpy)) {
    if (time(NULL) > deadline) return 0;
    struct pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
    poll(&p, 1, 100);
  }
  XNextEvent(dpy, e);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3) return fprintf(stderr, "usage: xdnd_drop WINDOW URI_LIST\n"), 2;
  if (!(dpy = XOpenDisplay(NULL))) return fprintf(stderr, "xdnd_drop: no display\n"), 2;
  target = (Window)strtoul(argv[1], NULL, 0);
  const char* uris = argv[2];
  a_aware = XInternAtom(dpy, "XdndAware", False);
  a_enter = XInternAtom(dpy, "XdndEnter", False);
  a_position = XInternAtom(dpy, "XdndPosition", False);
  a_status = XInternAtom(dpy, "XdndStatus", False);
  a_drop = XInternAtom(dpy, "XdndDrop", False);
  a_finished = XInternAtom(dpy, "XdndFinished", False);
  a_selection = XInternAtom(dpy, "XdndSelection", False);
  a_copy = XInternAtom(dpy, "XdndActionCopy", False);
  a_uris = XInternAtom(dpy, "text/uri-list", False);
  a_targets = XInternAtom(dpy, "TARGETS", False);

  // The toplevel announces XdndAware; a window manager may have put a frame around it.
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* prop = NULL;
  // A missing property still returns Success, so only n == 0 tells that the window lacks it. The
  // value itself is not looked at.
  if (XGetWindowProperty(dpy, target, a_aware, 0, 1, False, AnyPropertyType, &type, &format, &n, &after, &prop) != Success || n == 0)
    return fprintf(stderr, "xdnd_drop: the window takes no drops\n"), 1;
  XFree(prop);

  // Never mapped: this window exists to own the selection and to receive the target's answers.
  src = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  // Ownership comes before the enter message, since the target may ask for the data as soon as it
  // knows of the drag, and the X server sends such requests to the selection's owner.
  XSetSelectionOwner(dpy, a_selection, src, CurrentTime);
  XWindowAttributes wa;
  XGetWindowAttributes(dpy, target, &wa);
  int x, y;
  Window child;
  // XdndPosition carries root coordinates, so the window's centre is translated from its own.
  XTranslateCoordinates(dpy, target, DefaultRootWindow(dpy), wa.width / 2, wa.height / 2, &x, &y, &child);

  // The protocol version sits in the top byte. The low bit stays clear, which says that the types
  // all fit in this message's three slots.
  send(a_enter, 5L << 24, (long)a_uris, None, None);
  // x goes in the upper 16 bits and y in the lower: 300, 200 is sent as 19661000.
  send(a_position, 0, ((long)x << 16) | y, CurrentTime, (long)a_copy);
  // One limit for the whole exchange, not a new one for each event.
  const time_t deadline = time(NULL) + 20;
  int dropped = 0;
  XEvent e;
  while (next_event(&e, deadline)) {
    // A target may send several status messages; the flag keeps the drop to one.
    if (e.type == ClientMessage && e.xclient.message_type == a_status && !dropped) {
      if (!(e.xclient.data.l[1] & 1)) return fprintf(stderr, "xdnd_drop: the window refused the drag\n"), 1;
      send(a_drop, 0, CurrentTime, 0, 0);
      dropped = 1;
    } else if (e.type == SelectionRequest) {
      XSelectionRequestEvent* r = &e.xselectionrequest;
      XEvent reply;
      memset(&reply, 0, sizeof reply);
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = r->requestor;
      reply.xselection.selection = r->selection;
      reply.xselection.target = r->target;
      reply.xselection.time = r->time;
      // None tells the requestor that the conversion was refused; it stays so for any type other
      // than the two below.
      reply.xselection.property = None;
      if (r->target == a_uris) {
        XChangeProperty(dpy, r->requestor, r->property, a_uris, 8, PropModeReplace, (const unsigned char*)uris, (int)strlen(uris));
        reply.xselection.property = r->property;
      } else if (r->target == a_targets) {
        Atom offered[] = {a_targets, a_uris};
        // Xlib takes format 32 data as an array of longs, which Atom matches, and the length
        // counts elements, not bytes.
        XChangeProperty(dpy, r->requestor, r->property, XA_ATOM, 32, PropModeReplace, (const unsigned char*)offered, 2);
        reply.xselection.property = r->property;
      }
      // Sent only after the property is written, because the requestor reads it on this notice.
      XSendEvent(dpy, r->requestor, False, NoEventMask, &reply);
      XFlush(dpy);
    } else if (e.type == ClientMessage && e.xclient.message_type == a_finished) {
      return (e.xclient.data.l[1] & 1) ? 0 : (fprintf(stderr, "xdnd_drop: the window did not accept the drop\n"), 1);
    }
  }
  return fprintf(stderr, "xdnd_drop: no answer from the window\n"), 1;
}
