/* Starts one program and times, from its exec, what a user sees of its start: when its window is
 * mapped, when a colour first shows in that window (looked for in the window's pixels), and when each
 * line of its standard error arrives. Usage:
 *
 *   startup_probe [--title TITLE] [--color RRGGBB] [--timeout SECONDS] -- COMMAND [ARG ...]
 *
 * Prints "mapped MS" once a top-level window named TITLE (any, without --title) is mapped, then with
 * --color "drawn MS" once at least kMinPixels of the window's pixels have that colour, and "line MS TEXT"
 * for each line of the program's standard error (also for half a second after the colour showed, for
 * the lines that report what led to it). Then it kills the program's process group (the
 * program runs in a session of its own) and exits 0; it exits 1 when the timeout came first.
 * Built and run by scripts/bench-startup under Xvfb, where no window manager reparents windows. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kMinPixels = 40, kPixelPollMs = 10, kMaxWindows = 64, kDrainMs = 500 };

static struct timespec start_time;

static long elapsed_ms(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start_time.tv_sec) * 1000 + (now.tv_nsec - start_time.tv_nsec) / 1000000;
}

/* A window may go away between an event and a request about it: such errors are expected. */
static int ignore_x_error(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;
  return 0;
}

static int title_matches(Display* dpy, Window w, const char* title) {
  if (title == NULL) return 1;
  char* name = NULL;
  int same = XFetchName(dpy, w, &name) && name != NULL && strcmp(name, title) == 0;
  if (name != NULL) XFree(name);
  return same;
}

static int shift_of(unsigned long mask) {
  int s = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++s;
  }
  return s;
}

/* How many pixels of the window have exactly the colour. */
static long count_colour(Display* dpy, Window w, unsigned rgb) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable) return 0;
  XImage* img = XGetImage(dpy, w, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
  if (img == NULL) return 0;
  const int rs = shift_of(img->red_mask), gs = shift_of(img->green_mask), bs = shift_of(img->blue_mask);
  long n = 0;
  for (int y = 0; y < img->height; ++y) {
    for (int x = 0; x < img->width; ++x) {
      const unsigned long p = XGetPixel(img, x, y);
      const unsigned v = (unsigned)((((p & img->red_mask) >> rs) & 0xff) << 16 | (((p & img->green_mask) >> gs) & 0xff) << 8 |
                                    (((p & img->blue_mask) >> bs) & 0xff));
      if (v == rgb) ++n;
    }
  }
  XDestroyImage(img);
  return n;
}

/* Prints each whole line read so far with its arrival time; keeps the unfinished tail. */
static void pass_lines(char* buf, size_t* len) {
  size_t from = 0;
  for (size_t i = 0; i < *len; ++i) {
    if (buf[i] != '\n') continue;
    printf("line %ld %.*s\n", elapsed_ms(), (int)(i - from), buf + from);
    from = i + 1;
  }
  memmove(buf, buf + from, *len - from);
  *len -= from;
  if (*len == 4096) *len = 0; /* a line longer than the buffer is not worth keeping */
}

int main(int argc, char** argv) {
  const char* title = NULL;
  long colour = -1;
  int timeout_s = 60;
  int i = 1;
  for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
    if (strcmp(argv[i], "--title") == 0 && i + 1 < argc) title = argv[++i];
    else if (strcmp(argv[i], "--color") == 0 && i + 1 < argc) colour = strtol(argv[++i], NULL, 16);
    else if (strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) timeout_s = atoi(argv[++i]);
    else {
      fprintf(stderr, "startup_probe: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (i + 1 >= argc) {
    fprintf(stderr, "usage: startup_probe [--title TITLE] [--color RRGGBB] [--timeout S] -- COMMAND [ARG ...]\n");
    return 2;
  }
  char** command = argv + i + 1;

  Display* dpy = XOpenDisplay(NULL);
  if (dpy == NULL) {
    fprintf(stderr, "startup_probe: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(ignore_x_error);
  XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
  XSync(dpy, False);

  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) return 2;
  clock_gettime(CLOCK_MONOTONIC, &start_time);
  const pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    setsid();
    dup2(err[1], STDERR_FILENO);
    execvp(command[0], command);
    _exit(127);
  }
  close(err[1]);

  Window mapped[kMaxWindows];
  long mapped_at[kMaxWindows];
  int n_mapped = 0;
  Window ours = 0;
  long drawn = -1;
  char buf[4096];
  size_t len = 0;
  int err_open = 1;
  long last_pixel_poll = -kPixelPollMs;
  const long deadline = (long)timeout_s * 1000;
  int done = 0;
  while (!done && elapsed_ms() < deadline) {
    struct pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}};
    poll(fds, 2, XPending(dpy) ? 0 : 5);
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      const ssize_t got = read(err[0], buf + len, sizeof buf - len);
      if (got > 0) {
        len += (size_t)got;
        pass_lines(buf, &len);
      } else if (got == 0 || errno != EINTR) {
        err_open = 0;
      }
    }
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == MapNotify && !ev.xmap.override_redirect && n_mapped < kMaxWindows) {
        mapped[n_mapped] = ev.xmap.window;
        mapped_at[n_mapped++] = elapsed_ms();
      }
    }
    /* The title may be set after the window is mapped: mapped windows are asked again until one fits. */
    for (int k = 0; ours == 0 && k < n_mapped; ++k) {
      if (!title_matches(dpy, mapped[k], title)) continue;
      ours = mapped[k];
      printf("mapped %ld\n", mapped_at[k]);
      if (colour < 0) done = 1;
    }
    if (ours != 0 && colour >= 0 && elapsed_ms() - last_pixel_poll >= kPixelPollMs) {
      last_pixel_poll = elapsed_ms();
      if (count_colour(dpy, ours, (unsigned)colour) >= kMinPixels) {
        drawn = elapsed_ms();
        printf("drawn %ld\n", drawn);
        done = 1;
      }
    }
    fflush(stdout);
  }
  /* Lines about what was just drawn may still be on their way. */
  const long drain_until = elapsed_ms() + kDrainMs;
  while (done && err_open && elapsed_ms() < drain_until) {
    struct pollfd fd = {err[0], POLLIN, 0};
    if (poll(&fd, 1, 10) <= 0) continue;
    const ssize_t got = read(err[0], buf + len, sizeof buf - len);
    if (got <= 0) break;
    len += (size_t)got;
    pass_lines(buf, &len);
  }
  kill(-child, SIGKILL);
  while (waitpid(child, NULL, 0) < 0 && errno == EINTR) {
  }
  if (len > 0) printf("line %ld %.*s\n", elapsed_ms(), (int)len, buf);
  XCloseDisplay(dpy);
  return done ? 0 : 1;
}
