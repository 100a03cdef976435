/* Sends the window manager's close request (WM_DELETE_WINDOW) to one X11 window, as a title bar's
 * close button would. Usage: wm_delete WINDOW_ID. The smoke test builds and runs it under Xvfb,
 * where no window manager exists to do it. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: wm_delete WINDOW_ID\n");
    return 2;
  }
  char* end = NULL;
  const unsigned long id = strtoul(argv[1], &end, 0);
  if (end == argv[1] || *end != '\0') {
    fprintf(stderr, "wm_delete: bad window id %s\n", argv[1]);
    return 2;
  }
  Display* dpy = XOpenDisplay(NULL);
  if (dpy == NULL) {
    fprintf(stderr, "wm_delete: cannot open the display\n");
    return 1;
  }
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = (Window)id;
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  ev.xclient.data.l[1] = CurrentTime;
  if (!XSendEvent(dpy, (Window)id, False, NoEventMask, &ev)) {
    fprintf(stderr, "wm_delete: XSendEvent failed\n");
    return 1;
  }
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return 0;
}
