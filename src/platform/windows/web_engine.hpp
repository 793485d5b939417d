#pragma once
// The web view inside the main window, as the Win32 shell drives it. WebView2 is the
// real one; the shell knows it only through this interface.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/bridge/dispatcher.hpp"
#include "lib/content/resolver.hpp"

namespace vessamo::windows_host {

struct WebEngineSetup {
  HWND parent = nullptr;
  std::wstring user_data_folder;
  std::string start_uri;
  const Resolver* resolver = nullptr;
  const Dispatcher* dispatcher = nullptr;
  // Run at the start of every document, in this order.
  std::vector<std::string> document_start_scripts;
  // Called on the main thread when the web view could not be created; the program
  // cannot go on without it.
  std::function<void(const std::string& error)> on_failure;
  // Called on the main thread once a document of the private origin has loaded.
  std::function<void()> on_loaded;
};

class WebEngine {
 public:
  virtual ~WebEngine() = default;
  // Begins creating the web view. Throws std::runtime_error when it cannot even
  // begin (for instance without the runtime); later failures reach `on_failure`.
  virtual void start(WebEngineSetup setup) = 0;
  virtual void resize(const RECT& bounds) = 0;
  // A hidden web view stops drawing; the page is told separately.
  virtual void set_visible(bool visible) = 0;
  // Runs `script` in the current document when it is of the private origin.
  virtual void run_script(const std::string& script) = 0;
  virtual void focus() = 0;
};

std::unique_ptr<WebEngine> make_web_view2_engine();

}  // namespace vessamo::windows_host
