// Vessamo desktop host for Windows: start-up only. Command-line arguments are not read.

#include <windows.h>

#include "app_content.hpp"
#include "lib/startup/startup.hpp"
#include "platform/windows/wic_images.hpp"
#include "platform/windows/win32_shell.hpp"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*command_line*/,
                    int /*show*/) {
  vessamo::windows_host::Win32ShellBuilder builder;
  return vessamo::run_application(builder, [] {
    return vessamo::build_app_context(
        vessamo::app_content::files(), {vessamo::app_icons::png32(), vessamo::app_icons::png128()},
        vessamo::windows_host::decode_image, [](std::string_view message) {
          OutputDebugStringA(std::string(message).append("\n").c_str());
        });
  });
}
