/* A small Windows program with the desktop host's version resource, packaged by the
   installer tests while the real host is not built: it only opens and ends. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command, int show) {
  (void)instance;
  (void)previous;
  (void)command;
  (void)show;
  return 0;
}
