/*
 * Builds and runs the program's one main window, with a web view filling its client area. The
 * builder records the wanted services, and build() makes a Win32Shell that owns them while the
 * commands get bare pointers. run() creates the window, starts the web view, shows the window,
 * calls the setup step and stays in the message loop. Messages reach handle(), which passes size,
 * focus and visibility on to the engine. Build and run on one thread: COM, the window and the
 * recorded thread id belong to it.
 */
#include "platform/windows/win32_shell.hpp"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "lib/bridge/bridge_scripts.hpp"
#include "lib/bridge/host_commands.hpp"
#include "lib/bridge/web_message_bridge.hpp"
#include "lib/content/resolver.hpp"
#include "lib/startup/app_identity.hpp"
#include "lib/window/visibility.hpp"
#include "platform/windows/balloon_notifier.hpp"
#include "platform/windows/notify_icon_tray.hpp"
#include "platform/windows/registry_autostart.hpp"
#include "platform/windows/resource_ids.hpp"
#include "platform/windows/shell_quiet_signals.hpp"
#include "platform/windows/win_sensing_probe.hpp"
#include "platform/windows/wide_text.hpp"

namespace vessamo::windows_host {
namespace {

constexpr const wchar_t* kWindowClass = L"VessamoMainWindow";
constexpr UINT kDefaultDpi = 96;

// Logical to physical pixels, rounded: 800 at 144 dpi becomes 1200.
int scaled(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), kDefaultDpi); }

// The outer size of a window whose client area is `width` × `height` logical pixels.
SIZE outer_size(int width, int height, UINT dpi, DWORD style, DWORD ex_style) {
  RECT rect{0, 0, scaled(width, dpi), scaled(height, dpi)};
  // Grows the client rectangle by the frame, so left and top turn negative; the size is therefore
  // taken from the differences below. FALSE means that there is no menu.
  AdjustWindowRectExForDpi(&rect, style, FALSE, ex_style, dpi);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// The web view keeps its profile (and with it the interface's local store) here.
std::wstring user_data_folder() {
  PWSTR base = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &base))) {
    // The shell asks for the buffer to be freed even when the call failed.
    CoTaskMemFree(base);
    throw std::runtime_error("cannot find the local application data folder");
  }
  std::wstring folder = std::wstring(base) + L"\\" + to_wide(kProductName);
  CoTaskMemFree(base);
  // On every start but the first the folder is already there, which is not an error.
  if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    throw std::runtime_error("cannot create " + to_utf8(folder));
  }
  return folder;
}

void write_log(std::string_view level, std::string_view message) {
  // The views need not end in a zero, so their lengths are passed along with the text.
  std::fprintf(stderr, "vessamo: %.*s: %.*s\n", static_cast<int>(level.size()), level.data(),
               static_cast<int>(message.size()), message.data());
  // The process may exit right after a fatal message, so the line is pushed out at once.
  std::fflush(stderr);
  OutputDebugStringW(to_wide(std::string(message) + "\n").c_str());
}

// The runtime or its loader could not be found or started: the box says what to install.
class WebViewUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace

// Puts the reason first, then the advice to install the runtime and the address of its download
// page.
std::wstring fatal_box_text(std::string_view message) {
  return to_wide(message) +
         L"\n\nVessamo 需要 Microsoft Edge WebView2 运行时（Microsoft Edge WebView2 Runtime）才能显示界面。"
         L"请从 Microsoft 的下载页面安装“常青版”运行时后重新启动 Vessamo：\n" +
         std::wstring(kWebView2DownloadPage);
}

void fatal_stop_with_message_box(std::string_view message) {
  const std::wstring text = fatal_box_text(message);
  // Standard error first: the box may never be seen (no desktop), the log still is.
  write_log("fatal", to_utf8(text));
  MessageBoxW(nullptr, text.c_str(), to_wide(kProductName).c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TASKMODAL);
  // Ends the process from here, so callers do not continue after this function.
  std::exit(kFatalExitStatus);
}

// The main window as the tray menu sees it.
class MainWindow final : public Window {
 public:
  explicit MainWindow(HWND window) : window_(window) {}

  // A minimised window stays minimised: no restore is asked for.
  bool show() override {
    if (!window_) return false;
    // A window that is already visible is left alone. For a hidden one, plain SW_SHOW would
    // activate it, so the minimised case takes the variant that keeps it minimised and inactive.
    if (!IsWindowVisible(window_)) ShowWindow(window_, IsIconic(window_) ? SW_SHOWMINNOACTIVE : SW_SHOW);
    return true;
  }

  bool focus() override {
    if (!window_) return false;
    BringWindowToTop(window_);
    // Windows may refuse to change the foreground window; that answer is what the caller gets
    // back.
    const bool front = SetForegroundWindow(window_) != FALSE;
    // Brings WM_SETFOCUS to the main window, whose handler passes the focus on into the page.
    SetFocus(window_);
    return front;
  }

  // Called when the window is destroyed; from then on show() and focus() return false instead of
  // using a dead handle.
  void forget() { window_ = nullptr; }

 private:
  HWND window_;
};

// Owns the window, the engine, the dispatcher and the services for the length of the program, and
// is also the control object given to the setup step.
class Win32Shell final : public Shell, public ShellControl {
 public:
  Win32Shell(AppContext context, SetupStep setup, std::unique_ptr<WebEngine> engine)
      : context_(std::move(context)), setup_(std::move(setup)), engine_(std::move(engine)) {}

  ~Win32Shell() override {
    clean_up();
    // The engine goes while its parent window and the dispatcher it points to still exist. After
    // the user has closed the window, window_ is already null and there is nothing left to
    // destroy.
    engine_.reset();
    if (window_) DestroyWindow(window_);
  }

  Win32Shell(const Win32Shell&) = delete;
  Win32Shell& operator=(const Win32Shell&) = delete;

  Dispatcher& dispatcher() { return dispatcher_; }
  void add_document_start_script(std::string script) { scripts_.push_back(std::move(script)); }
  // The tray first: the notifier raises its balloons from the tray's icon.
  NotifyIconTray& tray() {
    // Made on first use and then shared, so the notifier and the setup step work on the same icon.
    if (!tray_) tray_ = std::make_unique<NotifyIconTray>();
    return *tray_;
  }
  void keep(std::unique_ptr<Notifier> notifier) { notifier_ = std::move(notifier); }
  void keep(std::unique_ptr<Autostart> autostart) { autostart_ = std::move(autostart); }
  void keep(std::unique_ptr<SensingProbe> probe) { probe_ = std::move(probe); }
  void keep(std::unique_ptr<QuietSignals> quiet) { quiet_ = std::move(quiet); }

  // The order matters: the web view needs the window as its parent, and the setup step may look
  // the window up.
  int run() override {
    try {
      create_main_window();
      start_web_view();
      show_main_window();
      // The loop is not running yet, so request_exit() is refused during this step;
      // clean_up_and_exit() works.
      setup_(*this, tray(), context_);
    } catch (const WebViewUnavailable& error) {
      // This box adds the advice to install the runtime; other setup errors get a plain box below.
      fatal_stop_with_message_box(std::string("Failed to setup app: ") + error.what());
    } catch (const std::exception& error) {
      fatal(std::string("Failed to setup app: ") + error.what());
    }
    MSG message;
    loop_running_ = true;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error, and both end the loop. The web view's
    // completions also arrive through it.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    loop_running_ = false;
    // WM_QUIT carries the status in wParam. After an error the message holds no status, so the
    // last recorded one is used.
    return message.message == WM_QUIT ? static_cast<int>(message.wParam) : exit_status_;
  }

  // ShellControl
  Window* find_window(std::string_view label) override {
    // Null for a foreign label and also once the window is closed. The pointer returned belongs to
    // the shell.
    if (label != context_.window.label || !window_) return nullptr;
    return &main_window_;
  }

  bool request_exit(int status, std::string& error) override {
    if (!loop_running_) {
      error = "the event loop is not running";
      return false;
    }
    exit_status_ = status;
    // PostQuitMessage reaches just the calling thread's queue, so a request from another thread
    // posts WM_QUIT to the main one.
    if (GetCurrentThreadId() == main_thread_) {
      PostQuitMessage(status);
      return true;
    }
    if (!PostThreadMessageW(main_thread_, WM_QUIT, static_cast<WPARAM>(status), 0)) {
      error = "cannot post the quit message (error " + std::to_string(GetLastError()) + ")";
      return false;
    }
    return true;
  }

  void log_error(std::string_view message) override { write_log("error", message); }
  void log_warning(std::string_view message) override { write_log("warning", message); }

  [[noreturn]] void clean_up_and_exit(int status) override {
    // std::exit does not run the destructors of local or heap objects, so the tray icon has to be
    // taken away by hand first.
    clean_up();
    std::exit(status);
  }

 private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void create_main_window();
  void start_web_view();
  void show_main_window();
  void tell_visibility(std::optional<bool> changed);
  void fit_web_view();
  // The icon leaves the notification area with the program; balloons go before it.
  void clean_up() {
    // The notifier works through the tray, so it must be gone before the tray is.
    notifier_.reset();
    tray_.reset();
  }

  // Any fatal stop hides the window first, so no empty window stays behind the box.
  [[noreturn]] void fatal(const std::string& message) {
    if (window_) ShowWindow(window_, SW_HIDE);
    write_log("fatal", message);
    MessageBoxW(nullptr, to_wide(message).c_str(), to_wide(kProductName).c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TASKMODAL);
    std::exit(kFatalExitStatus);
  }

  // Holds the resolver the engine borrows; declared first, it is destroyed after the members
  // below.
  AppContext context_;
  SetupStep setup_;
  std::unique_ptr<WebEngine> engine_;
  // Accepts the private origin. The engine gets its address, so it must not move.
  Dispatcher dispatcher_{std::string(kPrivateOrigin)};
  // Copied into the engine's setup by start_web_view(); a script added after that does not reach
  // the page.
  std::vector<std::string> scripts_;
  std::unique_ptr<NotifyIconTray> tray_;
  std::unique_ptr<Notifier> notifier_;
  std::unique_ptr<Autostart> autostart_;
  std::unique_ptr<SensingProbe> probe_;
  std::unique_ptr<QuietSignals> quiet_;
  WindowVisibility visibility_;
  HWND window_ = nullptr;
  MainWindow main_window_{nullptr};
  // Taken when the shell is constructed, so build() has to be called on the thread that later
  // calls run().
  DWORD main_thread_ = GetCurrentThreadId();
  bool loop_running_ = false;
  int exit_status_ = 0;
};

void Win32Shell::create_main_window() {
  const WindowConfig& config = context_.window;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A system colour used as a class brush is given as its index plus one.
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kWindowClass;
  window_class.hIcon = static_cast<HICON>(LoadImageW(
      instance, MAKEINTRESOURCEW(VESSAMO_ICON_ID), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
      GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  // Loaded separately at the small size, so Windows need not shrink the large icon for the title
  // bar.
  window_class.hIconSm = static_cast<HICON>(LoadImageW(
      instance, MAKEINTRESOURCEW(VESSAMO_ICON_ID), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
      GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  if (!RegisterClassExW(&window_class)) {
    throw std::runtime_error("cannot register the main window's class (error " +
                             std::to_string(GetLastError()) + ")");
  }

  // Resizable, maximisable, minimisable, closable, standard frame; the system places it.
  const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  // Gives the window a button on the taskbar.
  const DWORD ex_style = WS_EX_APPWINDOW;
  // The window's monitor is not known before it exists, so the first size uses the system's scale.
  const SIZE size = outer_size(config.width, config.height, GetDpiForSystem(), style, ex_style);
  // The style lacks WS_VISIBLE, so the window stays hidden until show_main_window(). The last
  // argument carries the shell to window_procedure().
  window_ = CreateWindowExW(ex_style, kWindowClass, to_wide(config.title).c_str(), style,
                            CW_USEDEFAULT, CW_USEDEFAULT, size.cx, size.cy, nullptr, nullptr,
                            instance, this);
  if (!window_) {
    throw std::runtime_error("cannot create the main window (error " +
                             std::to_string(GetLastError()) + ")");
  }
  // The monitor the system chose may have another scale than the primary one.
  const UINT dpi = GetDpiForWindow(window_);
  // A client width of 800 made for 96 dpi would be too small on a 144 dpi monitor, where it needs
  // 1200.
  if (dpi != GetDpiForSystem()) {
    const SIZE fitted = outer_size(config.width, config.height, dpi, style, ex_style);
    // SWP_NOMOVE makes the zeros for the position count for nothing: the system's placement stays.
    SetWindowPos(window_, nullptr, 0, 0, fitted.cx, fitted.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  main_window_ = MainWindow(window_);
}

void Win32Shell::start_web_view() {
  WebEngineSetup setup;
  setup.parent = window_;
  // Called outside the try below, so a folder error is not mistaken for a missing runtime.
  setup.user_data_folder = user_data_folder();
  // The start page is addressed by the bare root; any other content path is appended to it.
  setup.start_uri = std::string(kPrivateOriginRoot) +
                    (context_.window.content_path == "index.html"
                         ? ""
                         : std::string(context_.window.content_path));
  setup.resolver = context_.resolver.get();
  setup.dispatcher = &dispatcher_;
  setup.document_start_scripts = scripts_;
  setup.on_failure = [this](const std::string& error) {
    // No empty window stays behind the box.
    if (window_) ShowWindow(window_, SW_HIDE);
    fatal_stop_with_message_box(std::string("Failed to setup app: ") + error);
  };
  setup.on_loaded = [this] {
    // Scripts sent before the page had loaded were dropped, so the present visibility is told once
    // more when visibility_ asks for it.
    if (visibility_.tell_after_load()) tell_visibility(visibility_.visible());
  };
  try {
    engine_->start(std::move(setup));
  } catch (const std::exception& error) {
    // A type of its own lets run() choose the box with the install advice.
    throw WebViewUnavailable(error.what());
  }
}

void Win32Shell::show_main_window() {
  // A window configured as hidden stays so until something shows it, such as the tray through
  // MainWindow::show().
  if (!context_.window.visible) return;
  // Without the configured focus the window appears but leaves the active program in front.
  ShowWindow(window_, context_.window.focused ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE);
  UpdateWindow(window_);
  fit_web_view();
}

void Win32Shell::fit_web_view() {
  RECT bounds{};
  // The client rectangle starts at 0, 0 and is in physical pixels, the same coordinates a child of
  // the window uses.
  if (window_ && GetClientRect(window_, &bounds)) engine_->resize(bounds);
}

void Win32Shell::tell_visibility(std::optional<bool> changed) {
  // No value means that the visibility did not change, so the page hears just about real changes.
  if (!changed) return;
  // The page is told first, before a hidden view stops drawing.
  engine_->run_script(visibility_event_script(*changed));
  // A hidden web view stops drawing until it is shown again.
  engine_->set_visible(*changed);
}

LRESULT CALLBACK Win32Shell::window_procedure(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam) {
  // Comes before the other messages that need the shell, and is the one place where its pointer is
  // handed over; it is stored with the window for later calls.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* shell = reinterpret_cast<Win32Shell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // window_ is set once CreateWindowExW has returned and cleared in WM_DESTROY. Messages before
  // and after that take the default path, so handle() starts with a valid window.
  if (!shell || shell->window_ != window) return DefWindowProcW(window, message, wparam, lparam);
  return shell->handle(message, wparam, lparam);
}

LRESULT Win32Shell::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_GETMINMAXINFO: {
      const UINT dpi = GetDpiForWindow(window_);
      // The limit applies to the outer size, so the frame is added: a minimum client width of 400
      // at 192 dpi gives 800 plus the borders.
      const SIZE least =
          outer_size(context_.window.min_width, context_.window.min_height, dpi,
                     static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)),
                     static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE)));
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      limits->ptMinTrackSize = {least.cx, least.cy};
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // Windows suggests a rectangle for the new scale; taking it leads to WM_SIZE, which fits the
      // web view again.
      SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      // A minimised window has no client area worth fitting, so the web view keeps its last size.
      // Restoring or maximising takes the other branch.
      if (wparam == SIZE_MINIMIZED) {
        tell_visibility(visibility_.set_minimised(true));
      } else {
        tell_visibility(visibility_.set_minimised(false));
        fit_web_view();
      }
      return 0;
    case WM_SHOWWINDOW:
      tell_visibility(visibility_.set_shown(wparam != FALSE));
      // Leaves the switch so that the default handling still runs.
      break;
    case WM_SETFOCUS:
      // The frame has no use for the keyboard, so the focus moves on into the page.
      engine_->focus();
      return 0;
    case WM_DESTROY:
      // The only window: closing it ends the program with status 0.
      window_ = nullptr;
      // Lookups return null from here on, and a Window pointer handed out earlier answers false.
      main_window_.forget();
      exit_status_ = 0;
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

Win32ShellBuilder::Win32ShellBuilder() = default;

// Records the wish and its data; the service itself is made in build().
void Win32ShellBuilder::add_autostart_service(std::vector<std::string> launcher_args,
                                              std::string entry_name) {
  autostart_ = true;
  autostart_args_ = std::move(launcher_args);
  autostart_entry_name_ = std::move(entry_name);
}

void Win32ShellBuilder::add_notification_service(std::string document_start_script) {
  notifications_ = true;
  notification_script_ = std::move(document_start_script);
}

void Win32ShellBuilder::set_setup_step(SetupStep setup) { setup_ = std::move(setup); }

void Win32ShellBuilder::set_command_registration(CommandRegistration registration) {
  commands_ = std::move(registration);
}

std::unique_ptr<Shell> Win32ShellBuilder::build(AppContext context) {
  // WebView2 and the shell's own COM objects live in this thread's apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // S_FALSE, for a thread already set up this way, passes as success; a thread in another kind of
  // apartment is refused.
  if (FAILED(com)) {
    throw std::runtime_error("cannot initialise COM (0x" +
                             std::to_string(static_cast<unsigned long>(com)) + ")");
  }
  auto shell = std::make_unique<Win32Shell>(std::move(context), setup_, make_web_view2_engine());
  // These two go in first, so the bridge is in place before the notification script runs.
  shell->add_document_start_script(std::string(bridge_page_script()));
  shell->add_document_start_script(std::string(bridge_web_message_script()));
  // Carries borrowed pointers; each service is handed to the shell with keep(), so the pointers
  // hold as long as the shell does. A service that was not asked for is left at its default.
  HostServices services;
  if (autostart_) {
    auto autostart = std::make_unique<RegistryAutostart>(
        autostart_entry_name_, running_executable_path(), autostart_args_);
    services.autostart = autostart.get();
    shell->keep(std::move(autostart));
  }
  if (notifications_) {
    // Balloons of the tray icon: Windows 10 and 11 show them as toasts.
    auto notifier = std::make_unique<BalloonNotifier>(shell->tray());
    // The pointer is taken before the move below, which leaves `notifier` empty.
    services.notifier = notifier.get();
    shell->add_document_start_script(notification_script_);
    shell->keep(std::move(notifier));
    auto quiet = std::make_unique<ShellQuietSignals>();
    services.quiet = quiet.get();
    shell->keep(std::move(quiet));
  }
  auto probe = std::make_unique<WinSensingProbe>();
  services.sensing = probe.get();
  shell->keep(std::move(probe));
  // Last, when the services are filled in, and before run(), so the commands are registered before
  // a page can send a message.
  if (commands_) commands_(shell->dispatcher(), services);
  return shell;
}

}  // namespace vessamo::windows_host
