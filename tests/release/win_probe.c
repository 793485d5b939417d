/* Reads what the installer tests check from inside Wine, printed as UTF-8:
     win_probe version FILE     the file version of FILE's version resource (a.b.c.d)
     win_probe dialog TITLE     the texts of the top-level window titled TITLE and its
                                controls, one a line; status 1 while there is none */
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

static void print_utf8(const wchar_t* text) {
  char buffer[8192];
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, NULL, NULL);
  if (size > 0) printf("%s\n", buffer);
}

static BOOL CALLBACK print_control(HWND control, LPARAM unused) {
  wchar_t text[4096];
  (void)unused;
  if (GetWindowTextW(control, text, 4096) > 0) print_utf8(text);
  return TRUE;
}

static int file_version(const wchar_t* file) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(file, &ignored);
  if (size == 0) return 1;
  void* data = HeapAlloc(GetProcessHeap(), 0, size);
  VS_FIXEDFILEINFO* info = NULL;
  UINT length = 0;
  if (!data || !GetFileVersionInfoW(file, 0, size, data) ||
      !VerQueryValueW(data, L"\\", (void**)&info, &length) || !info) {
    return 1;
  }
  printf("%lu.%lu.%lu.%lu\n", (unsigned long)HIWORD(info->dwFileVersionMS),
         (unsigned long)LOWORD(info->dwFileVersionMS), (unsigned long)HIWORD(info->dwFileVersionLS),
         (unsigned long)LOWORD(info->dwFileVersionLS));
  return 0;
}

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && wcscmp(argv[1], L"version") == 0) return file_version(argv[2]);
  if (argc == 3 && wcscmp(argv[1], L"dialog") == 0) {
    HWND window = FindWindowW(NULL, argv[2]);
    if (!window) return 1;
    EnumChildWindows(window, print_control, 0);
    return 0;
  }
  fprintf(stderr, "usage: win_probe version FILE | dialog TITLE\n");
  return 2;
}
