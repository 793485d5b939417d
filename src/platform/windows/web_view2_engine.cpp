// The real web view: Microsoft's WebView2, through the SDK's own header. The loader
// DLL is loaded at run time from the program's folder, so a missing loader or a
// missing runtime both end in the shell's clear message instead of a system error.

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <WebView2.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "lib/bridge/web_message_bridge.hpp"
#include "lib/content/content_type.hpp"
#include "lib/content/navigation_policy.hpp"
#include "lib/content/resolver.hpp"
#include "platform/windows/web_engine.hpp"
#include "platform/windows/wide_text.hpp"

namespace vessamo::windows_host {
namespace {

// One COM callback object around a std::function: WebView2 asks for a handler
// interface with a single Invoke for every event and completion.
template <typename Interface, const IID& Iid, typename... Args>
class Callback final : public Interface {
 public:
  // The function is moved in, so the handler owns what the lambda captured by value, while a
  // captured `this` stays borrowed.
  explicit Callback(std::function<HRESULT(Args...)> function) : function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (!object) return E_POINTER;
    // Just these two identities are answered; COM expects a successful query to hand out a counted
    // reference, hence the AddRef below.
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, Iid)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The decremented value is kept in a local, because the object may be gone by the time the
    // count is returned.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

 private:
  // Private, so a handler cannot sit on the stack or be deleted directly: its life ends in
  // Release().
  ~Callback() = default;
  std::function<HRESULT(Args...)> function_;
  // Starts at one for whoever created the handler; WebView2 adds references of its own while it
  // keeps it.
  std::atomic<ULONG> references_{1};
};

// Makes a handler with one reference, which the caller hands over and releases.
template <typename Interface, const IID& Iid, typename... Args>
Interface* callback(std::type_identity_t<std::function<HRESULT(Args...)>> function) {
  // The parameter's type_identity_t keeps the compiler from deducing Args from the argument, so a
  // bare lambda converts to the std::function and the caller names the argument types itself.
  return new Callback<Interface, Iid, Args...>(std::move(function));
}

// Holds one counted reference to a COM object, or null. A copy takes its own reference and the
// destructor gives it back, so the count stays balanced however many ComRefs point at one object.
template <typename Interface>
class ComRef {
 public:
  ComRef() = default;
  // Adopts a reference the caller already owns, without AddRef; for a borrowed pointer use share()
  // instead.
  explicit ComRef(Interface* owned) : pointer_(owned) {}
  ComRef(const ComRef& other) : pointer_(other.pointer_) {
    if (pointer_) pointer_->AddRef();
  }
  ComRef& operator=(const ComRef& other) {
    if (this != &other) {
      reset();
      pointer_ = other.pointer_;
      if (pointer_) pointer_->AddRef();
    }
    return *this;
  }
  ~ComRef() { reset(); }
  void reset() {
    if (pointer_) pointer_->Release();
    pointer_ = nullptr;
  }
  // Keeps a reference of its own to a pointer the caller does not own.
  void share(Interface* borrowed) {
    // Taking the new reference before dropping the old one matters when both are the same object:
    // the other order could destroy it in between.
    if (borrowed) borrowed->AddRef();
    reset();
    pointer_ = borrowed;
  }
  // For calls that write a counted pointer through an out parameter. The old reference is released
  // first, since the callee overwrites the pointer without looking at it.
  Interface** out() {
    reset();
    return &pointer_;
  }
  Interface* get() const { return pointer_; }
  Interface* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

 private:
  Interface* pointer_ = nullptr;
};

// A text the SDK allocated with CoTaskMemAlloc.
std::wstring take_text(LPWSTR text) {
  // A null text becomes an empty string, and CoTaskMemFree accepts null, so callers need no check
  // of their own.
  std::wstring owned = text ? text : L"";
  CoTaskMemFree(text);
  return owned;
}

// Turns a start failure into the sentence the user reads. A "file not found" result is how
// WebView2 reports an absent runtime, so that one gets its own wording.
std::string describe(HRESULT result) {
  // "0x" and eight digits take 10 characters, 11 with the terminator, so 16 are enough.
  char hex[16];
  wsprintfA(hex, "0x%08lX", static_cast<unsigned long>(result));
  if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
    return std::string("the Microsoft Edge WebView2 Runtime is not installed (") + hex + ")";
  }
  return std::string("WebView2 could not start (") + hex + ")";
}

// The folder of the running executable, without a trailing slash, or "." when the path cannot be
// read.
std::wstring program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return L".";
    // A path that does not fit is cut and reported with the full buffer size, so a length below
    // the size means that it is complete.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    // With MAX_PATH at 260 the buffer grows to 520, then 1040, until the path fits.
    path.resize(path.size() * 2);
  }
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

using CreateEnvironment = decltype(&CreateCoreWebView2EnvironmentWithOptions);

// Creation runs in steps: start() asks for the environment, on_environment() for the controller,
// and on_controller() configures the view and navigates. Until the controller arrives, resize()
// and set_visible() just record their values, and focus() and run_script() do nothing.
class WebView2Engine final : public WebEngine {
 public:
  WebView2Engine() = default;
  WebView2Engine(const WebView2Engine&) = delete;
  WebView2Engine& operator=(const WebView2Engine&) = delete;

  ~WebView2Engine() override {
    // Close() shuts the web view down explicitly; dropping the references alone would leave that
    // to whoever else still holds one.
    if (controller_) controller_->Close();
    webview_.reset();
    controller_.reset();
    environment_.reset();
    // The runtime's objects are gone before their code is.
    if (loader_) FreeLibrary(loader_);
  }

  void start(WebEngineSetup setup) override {
    // Kept for the engine's whole life: the later creation steps and the event handlers read it.
    // The resolver and dispatcher in it are borrowed and must outlive the engine.
    setup_ = std::move(setup);
    // A full path makes Windows load the loader from the program's folder instead of searching for
    // the name.
    const std::wstring loader_path = program_folder() + L"\\WebView2Loader.dll";
    loader_ = LoadLibraryW(loader_path.c_str());
    if (!loader_) {
      throw std::runtime_error("the WebView2 loader " + to_utf8(loader_path) +
                               " cannot be loaded (error " + std::to_string(GetLastError()) + ")");
    }
    auto create = reinterpret_cast<CreateEnvironment>(
        reinterpret_cast<void*>(GetProcAddress(loader_, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!create) throw std::runtime_error("the WebView2 loader lacks its entry point");

    // The lambda holds a bare `this`, so the engine has to stay alive until the completion has
    // arrived.
    auto* handler = callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                             IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                             HRESULT, ICoreWebView2Environment*>(
        [this](HRESULT result, ICoreWebView2Environment* environment) {
          return on_environment(result, environment);
        });
    // The null browser folder selects the installed runtime, and the null options keep its
    // defaults. Success here means just that creation has begun; the result comes to
    // on_environment() through the message loop.
    const HRESULT started =
        create(nullptr, setup_.user_data_folder.c_str(), nullptr, handler);
    // Drops the reference from callback(); WebView2 holds its own for as long as it needs the
    // handler.
    handler->Release();
    if (FAILED(started)) throw std::runtime_error(describe(started));
  }

  void resize(const RECT& bounds) override {
    // Remembered even without a controller, so that on_controller() can apply the latest size.
    bounds_ = bounds;
    if (controller_) controller_->put_Bounds(bounds);
  }

  void set_visible(bool visible) override {
    visible_ = visible;
    if (controller_) controller_->put_IsVisible(visible ? TRUE : FALSE);
  }

  void run_script(const std::string& script) override {
    // Scripts are dropped, not queued, while there is no web view or another origin is showing. A
    // caller whose message must arrive repeats it after `on_loaded`.
    if (!webview_ || !shows_private_origin()) return;
    webview_->ExecuteScript(to_wide(script).c_str(), nullptr);
  }

  void focus() override {
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }

 private:
  HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment) {
    // A success code with a null object still counts as a failure; E_FAIL stands in, because
    // describing the success code would mislead.
    if (FAILED(result) || !environment) return fail(describe(FAILED(result) ? result : E_FAIL));
    // The argument is borrowed for the duration of the callback, so a reference is taken to keep
    // the environment; serve() needs it later to build responses.
    environment_.share(environment);
    auto* handler = callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                             IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                             HRESULT, ICoreWebView2Controller*>(
        [this](HRESULT done, ICoreWebView2Controller* controller) {
          return on_controller(done, controller);
        });
    // The controller's view becomes a child of the parent window, which must therefore exist
    // before start() is called.
    const HRESULT asked = environment_->CreateCoreWebView2Controller(setup_.parent, handler);
    handler->Release();
    if (FAILED(asked)) return fail(describe(asked));
    return S_OK;
  }

  // Last step of creation. What was asked for while the controller was missing is applied here,
  // before the first page is loaded.
  HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || !controller) return fail(describe(FAILED(result) ? result : E_FAIL));
    controller_.share(controller);
    // The view comes from the controller as an owned reference, so out() is used here where
    // share() served for the borrowed argument.
    if (FAILED(controller_->get_CoreWebView2(webview_.out())) || !webview_) {
      return fail("the web view has no content");
    }
    controller_->put_Bounds(bounds_);
    controller_->put_IsVisible(visible_ ? TRUE : FALSE);
    // Must come before Navigate: the first document already needs the request filter, the start
    // scripts and the event handlers.
    configure();
    const HRESULT navigated = webview_->Navigate(to_wide(setup_.start_uri).c_str());
    if (FAILED(navigated)) return fail(describe(navigated));
    return S_OK;
  }

  // Returns S_OK although something failed: the error has been passed to `on_failure`, and the
  // handler itself did its work.
  HRESULT fail(const std::string& error) {
    if (setup_.on_failure) setup_.on_failure(error);
    return S_OK;
  }

  void configure() {
    ComRef<ICoreWebView2Settings> settings;
    if (SUCCEEDED(webview_->get_Settings(settings.out())) && settings) {
      settings->put_IsZoomControlEnabled(FALSE);  // no zoom hot keys
      settings->put_IsStatusBarEnabled(FALSE);
      settings->put_IsWebMessageEnabled(TRUE);
    }
    // WebView2 runs these in the order they were added, which keeps the order promised by the
    // setup.
    for (const auto& script : setup_.document_start_scripts) {
      webview_->AddScriptToExecuteOnDocumentCreated(to_wide(script).c_str(), nullptr);
    }
    // WebResourceRequested is raised just for addresses that match a filter; without this one
    // serve() would never be called.
    const std::wstring filter = to_wide(std::string(kPrivateOriginRoot) + "*");
    webview_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);

    // One token is enough for every registration below: each overwrites the last, and none is kept
    // because no handler is removed before the view goes away.
    EventRegistrationToken token{};
    auto* resources = callback<ICoreWebView2WebResourceRequestedEventHandler,
                               IID_ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                               ICoreWebView2WebResourceRequestedEventArgs*>(
        [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
          serve(args);
          return S_OK;
        });
    webview_->add_WebResourceRequested(resources, &token);
    resources->Release();

    auto* messages = callback<ICoreWebView2WebMessageReceivedEventHandler,
                              IID_ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                              ICoreWebView2WebMessageReceivedEventArgs*>(
        [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
          answer(args);
          return S_OK;
        });
    webview_->add_WebMessageReceived(messages, &token);
    messages->Release();

    auto* navigation = callback<ICoreWebView2NavigationStartingEventHandler,
                                IID_ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                ICoreWebView2NavigationStartingEventArgs*>(
        [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          LPWSTR raw = nullptr;
          if (FAILED(args->get_Uri(&raw))) return S_OK;
          const std::wstring uri = take_text(raw);
          const Navigation verdict = judge_navigation(to_utf8(uri));
          // Anything but `allow` is cancelled in the view; an address meant for outside is then
          // handed to the system, so the page stays where it was.
          if (verdict != Navigation::allow) args->put_Cancel(TRUE);
          if (verdict == Navigation::open_externally) open_externally(uri);
          return S_OK;
        });
    webview_->add_NavigationStarting(navigation, &token);
    navigation->Release();

    auto* new_window = callback<ICoreWebView2NewWindowRequestedEventHandler,
                                IID_ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                ICoreWebView2NewWindowRequestedEventArgs*>(
        [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
          // There is only one window: pages of the private origin open in it.
          args->put_Handled(TRUE);
          LPWSTR raw = nullptr;
          if (FAILED(args->get_Uri(&raw))) return S_OK;
          const std::wstring uri = take_text(raw);
          const std::string text = to_utf8(uri);
          const Navigation verdict = judge_navigation(text);
          // Being allowed is not enough here, the address must also have a private origin path. An
          // allowed address without one opens nothing, and the page stays as it is.
          if (verdict == Navigation::allow && private_origin_path(text)) {
            webview_->Navigate(uri.c_str());
          } else if (verdict == Navigation::open_externally) {
            open_externally(uri);
          }
          return S_OK;
        });
    webview_->add_NewWindowRequested(new_window, &token);
    new_window->Release();

    auto* completed = callback<ICoreWebView2NavigationCompletedEventHandler,
                               IID_ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                               ICoreWebView2NavigationCompletedEventArgs*>(
        [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
          BOOL success = FALSE;
          args->get_IsSuccess(&success);
          // A failed load or a document of another origin is not announced, so `on_loaded` may
          // count on run_script() reaching the page.
          if (success && shows_private_origin() && setup_.on_loaded) setup_.on_loaded();
          return S_OK;
        });
    webview_->add_NavigationCompleted(completed, &token);
    completed->Release();

    auto* permissions = callback<ICoreWebView2PermissionRequestedEventHandler,
                                 IID_ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                                 ICoreWebView2PermissionRequestedEventArgs*>(
        [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
          // The posture check needs the camera; nothing else is granted, and only to
          // the private origin. Notifications go through the bridge instead.
          COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
          args->get_PermissionKind(&kind);
          LPWSTR raw = nullptr;
          const std::string uri = SUCCEEDED(args->get_Uri(&raw)) ? to_utf8(take_text(raw)) : "";
          const bool allow =
              kind == COREWEBVIEW2_PERMISSION_KIND_CAMERA && private_origin_path(uri).has_value();
          // A state is set in both cases, so WebView2 does not fall back to asking the user.
          args->put_State(allow ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                : COREWEBVIEW2_PERMISSION_STATE_DENY);
          return S_OK;
        });
    webview_->add_PermissionRequested(permissions, &token);
    permissions->Release();

    auto* failed = callback<ICoreWebView2ProcessFailedEventHandler,
                            IID_ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                            ICoreWebView2ProcessFailedEventArgs*>(
        [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
          // The interface keeps its state in web storage: a reload brings it back.
          COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
          args->get_ProcessFailedKind(&kind);
          // When the render process has exited the view itself survives and can reload. When the
          // browser process ends the view is lost with it, so that case goes to `on_failure`.
          if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) webview_->Reload();
          if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
            fail("the WebView2 browser process ended");
          }
          return S_OK;
        });
    webview_->add_ProcessFailed(failed, &token);
    failed->Release();
  }

  // Answers a request under the private origin from the resolver, in memory and without the
  // network. If a step fails, no response is set and WebView2 carries on as if nobody had handled
  // the request.
  void serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComRef<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.out())) || !request) return;
    LPWSTR raw = nullptr;
    if (FAILED(request->get_Uri(&raw))) return;
    const std::string uri = to_utf8(take_text(raw));
    // The resolver is given the origin of the document on show as well as the address; an empty
    // origin is replaced by the private one.
    std::string origin = current_origin();
    if (origin.empty()) origin = std::string(kPrivateOrigin);
    const HttpResponse answer = setup_.resolver->resolve(uri, origin);

    // WebView2 takes the headers as one text with CRLF between lines. Each further header brings
    // its own leading CRLF, so the text never ends in an empty line.
    std::wstring headers = L"Content-Type: " + to_wide(content_type_header(answer.mime_type));
    for (const auto& [name, value] : answer.headers) {
      headers += L"\r\n" + to_wide(name) + L": " + to_wide(value);
    }
    // The stream copies the bytes, so it does not depend on `answer`, which ends with this call.
    ComRef<IStream> body(SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                           static_cast<UINT>(answer.body.size())));
    ComRef<ICoreWebView2WebResourceResponse> response;
    // The phrase follows from the status alone: 200 gives "OK", every other status "Not Found".
    const wchar_t* reason = answer.status == 200 ? L"OK" : L"Not Found";
    if (SUCCEEDED(environment_->CreateWebResourceResponse(body.get(), answer.status, reason,
                                                          headers.c_str(), response.out()))) {
      args->put_Response(response.get());
    }
  }

  // One round trip of the bridge: the page's text message goes to the dispatcher, and the reply is
  // posted back to the view.
  void answer(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR raw_source = nullptr;
    if (FAILED(args->get_Source(&raw_source))) return;
    // The source comes from the event, so it names the document that sent the message even if the
    // view has since moved on.
    const std::string source = to_utf8(take_text(raw_source));
    LPWSTR raw_message = nullptr;
    // A message that is not text is not of the bridge; it gets no answer.
    if (FAILED(args->TryGetWebMessageAsString(&raw_message))) return;
    const std::string message = to_utf8(take_text(raw_message));
    const std::string reply = answer_web_message(*setup_.dispatcher, message, source);
    // Posted as JSON, so the page receives a parsed value and not a string; the reply must
    // therefore be valid JSON.
    webview_->PostWebMessageAsJson(to_wide(reply).c_str());
  }

  // The origin of the top-level document, read afresh on each call because navigation changes it.
  // Empty when there is no view yet or its address cannot be read.
  std::string current_origin() const {
    LPWSTR raw = nullptr;
    if (!webview_ || FAILED(webview_->get_Source(&raw))) return {};
    return origin_of(to_utf8(take_text(raw)));
  }

  bool shows_private_origin() const { return current_origin() == kPrivateOrigin; }

  // Only http, https and mailto addresses get here (the navigation policy decides).
  static void open_externally(const std::wstring& uri) {
    // Hands the address to the program registered for its scheme, such as the default browser; the
    // result is ignored.
    ShellExecuteW(nullptr, L"open", uri.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }

  WebEngineSetup setup_;
  HMODULE loader_ = nullptr;
  ComRef<ICoreWebView2Environment> environment_;
  ComRef<ICoreWebView2Controller> controller_;
  ComRef<ICoreWebView2> webview_;
  // The last size and visibility asked for, which may arrive before there is a controller to take
  // them.
  RECT bounds_{};
  bool visible_ = true;
};

}  // namespace

// Cheap and free of side effects: neither the loader nor the runtime is touched before start().
std::unique_ptr<WebEngine> make_web_view2_engine() { return std::make_unique<WebView2Engine>(); }

}  // namespace vessamo::windows_host
