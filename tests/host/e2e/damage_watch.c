/* Watches what a program draws into an X window, through the X server's DAMAGE
 * extension: every rectangle drawn into the window or a window inside it. Prints
 * one line per interval:
 *
 *   damage RECTS AREA X Y W H
 *
 * RECTS rectangles drawn, AREA their summed pixels, X Y W H the box around them
 * (all 0 when nothing was drawn), then a line "rect X Y W H COUNT" for each of the
 * most frequent rectangles (up to 6). With "each" after the interval it prints
 * every rectangle as it is drawn instead ("drawn X Y W H"), and no summaries.
 * Runs until killed or the window goes.
 *
 *   vessamo-damage-watch WINDOW_ID INTERVAL_MS [each]
 */
#include <string.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#define MAX_KINDS 256

struct kind {
  short x, y;
  unsigned short w, h;
  long count;
};

static long now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

static int gone = 0;
static int on_error(Display *display, XErrorEvent *event) {
  (void)display;
  if (event->error_code == BadWindow || event->error_code == BadDrawable) gone = 1;
  return 0;
}

/* Each child window gets its own damage object: damage reported for a window
 * leaves out what is drawn into the windows inside it. */
static void watch_tree(Display *display, Window window, int depth) {
  XDamageCreate(display, window, XDamageReportRawRectangles);
  if (depth > 8) return;
  Window root, parent, *children = NULL;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; i++) watch_tree(display, children[i], depth + 1);
  if (children) XFree(children);
}

int main(int argc, char **argv) {
  if (argc != 3 && !(argc == 4 && strcmp(argv[3], "each") == 0)) {
    fprintf(stderr, "usage: %s WINDOW_ID INTERVAL_MS [each]\n", argv[0]);
    return 2;
  }
  int each = argc == 4;
  Window window = (Window)strtoul(argv[1], NULL, 0);
  long interval = strtol(argv[2], NULL, 10);
  Display *display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  int event_base, error_base;
  if (!XDamageQueryExtension(display, &event_base, &error_base)) {
    fprintf(stderr, "no DAMAGE extension\n");
    return 1;
  }
  XSetErrorHandler(on_error);
  watch_tree(display, window, 0);
  XSync(display, False);
  /* A new damage object reports its whole drawable once: that is no drawing. */
  while (XPending(display)) {
    XEvent event;
    XNextEvent(display, &event);
  }
  setvbuf(stdout, NULL, _IOLBF, 0);

  struct kind kinds[MAX_KINDS];
  int kind_count = 0;
  long rects = 0, area = 0;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  long next = now_ms() + interval;
  while (!gone) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != event_base + XDamageNotify) continue;
      XDamageNotifyEvent *damage = (XDamageNotifyEvent *)&event;
      /* Rectangles are in the damaged window's coordinates; translate to the watched one. */
      int dx = 0, dy = 0;
      Window child;
      if (damage->drawable != window) XTranslateCoordinates(display, damage->drawable, window, 0, 0, &dx, &dy, &child);
      const XRectangle *r = &damage->area;
      int rx = r->x + dx, ry = r->y + dy;
      if (each) {
        printf("drawn %d %d %u %u\n", rx, ry, r->width, r->height);
        continue;
      }
      int rx1 = rx + r->width, ry1 = ry + r->height;
      if (rects == 0) {
        x0 = rx, y0 = ry, x1 = rx1, y1 = ry1;
      } else {
        x0 = rx < x0 ? rx : x0, y0 = ry < y0 ? ry : y0;
        x1 = rx1 > x1 ? rx1 : x1, y1 = ry1 > y1 ? ry1 : y1;
      }
      rects++;
      area += (long)r->width * r->height;
      int found = 0;
      for (int i = 0; i < kind_count; i++) {
        if (kinds[i].x == rx && kinds[i].y == ry && kinds[i].w == r->width && kinds[i].h == r->height) {
          kinds[i].count++;
          found = 1;
          break;
        }
      }
      if (!found && kind_count < MAX_KINDS) {
        kinds[kind_count++] = (struct kind){(short)rx, (short)ry, r->width, r->height, 1};
      }
    }
    long wait = next - now_ms();
    if (wait <= 0 && each) {
      next += interval;
      continue;
    }
    if (wait <= 0) {
      printf("damage %ld %ld %d %d %d %d\n", rects, area, x0, y0, x1 - x0, y1 - y0);
      for (int shown = 0; shown < 6; shown++) {
        int best = -1;
        for (int i = 0; i < kind_count; i++) {
          if (kinds[i].count > 0 && (best < 0 || kinds[i].count > kinds[best].count)) best = i;
        }
        if (best < 0) break;
        printf("rect %d %d %u %u %ld\n", kinds[best].x, kinds[best].y, kinds[best].w, kinds[best].h, kinds[best].count);
        kinds[best].count = 0;
      }
      kind_count = 0;
      rects = area = 0;
      x0 = y0 = x1 = y1 = 0;
      next += interval;
      continue;
    }
    struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, (int)wait);
  }
  return 0;
}
