/* A bare X11 window for the sensing tests: its title is the first argument
 * (UTF-8, set as _NET_WM_NAME), and it names its own process in _NET_WM_PID, or
 * the process id given as second argument ("none": no _NET_WM_PID at all). The
 * tests copy this program under names such as "zoom" or "QQ.EXE" so that the
 * host sees that executable in front. It runs until it is ended. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  const char* title = argc > 1 ? argv[1] : "";
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "probe-window: cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 40, 40, 420, 240, 0,
                                      BlackPixel(display, screen), WhitePixel(display, screen));
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8,
                  PropModeReplace, (const unsigned char*)title, (int)strlen(title));
  const char* announced = argc > 2 ? argv[2] : NULL;
  if (!announced || strcmp(announced, "none") != 0) {
    const long pid = announced ? atol(announced) : (long)getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, (const unsigned char*)&pid, 1);
  }
  XClassHint hint = {"vessamo-probe", "VessamoProbe"};
  XSetClassHint(display, window, &hint);
  XSelectInput(display, window, ExposureMask);
  XMapWindow(display, window);
  XFlush(display);
  printf("%lu\n", (unsigned long)window);
  fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
  }
}
