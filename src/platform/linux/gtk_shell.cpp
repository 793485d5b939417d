#include "platform/linux/gtk_shell.hpp"

#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>

#include "lib/startup/start_trace.hpp"
#include "lib/startup/app_identity.hpp"
#include "lib/startup/font_rules.hpp"
#include "lib/bridge/bridge_scripts.hpp"
#include "lib/bridge/notification_permission.hpp"
#include "lib/content/content_type.hpp"
#include "lib/content/navigation_policy.hpp"
#include "lib/content/resolver.hpp"
#include "lib/startup/display_backend.hpp"
#include "lib/window/visibility.hpp"
#include "platform/linux/desktop_quiet_signals.hpp"
#include "platform/linux/desktop_sensing_probe.hpp"
#include "platform/linux/first_paint_trace.hpp"
#include "platform/linux/libnotify_notifier.hpp"
#include "platform/linux/pixbuf_images.hpp"
#include "platform/linux/status_icon_tray.hpp"
#include "platform/linux/webkit_start_variables.hpp"
#include "platform/linux/xdg_autostart.hpp"

namespace vessamo::linux_host {
namespace {

constexpr const char* kScheme = "vessamo";
// How often the web process measures its own memory (WebKit's default is 30 s).
constexpr double kMemoryPollSeconds = 600;
constexpr const char* kFontconfigFile = "FONTCONFIG_FILE";

// Answers a request of the private origin's scheme with `answer`.
void finish_with(WebKitURISchemeRequest* request, HttpResponse answer) {
  // The body moves to the heap because GBytes points at it without copying, and WebKit may read
  // the stream after this function has returned. The free function deletes the string when the
  // last reference to the bytes goes.
  auto* body = new std::string(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  const std::string content_type = content_type_header(answer.mime_type);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // Handed over to the response further down, which takes ownership, so the headers are not freed
  // here.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Drops this function's own references; the response holds the stream, the stream holds the
  // bytes, and the request keeps what it still has to send.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// 128 random bits from the kernel as hex, new for every run of the host.
std::string random_token() {
  unsigned char bytes[16];
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
  // on from the bytes already filled. A lasting failure throws instead of leaving a partly filled
  // token.
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no random bytes for the bridge token");
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : bytes) {
    // High half first: the byte 0xa7 becomes "a7", so 16 bytes give 32 characters.
    token.push_back(kHex[byte >> 4]);
    token.push_back(kHex[byte & 0xf]);
  }
  return token;
}

// Exactly "1" turns automation on; unset, empty or a value such as "true" leaves it off.
bool automation_requested() {
  const char* value = std::getenv(kAutomationVariable);
  return value && std::strcmp(value, "1") == 0;
}

// The same subfolder name serves the data and the cache base: "/home/user/.cache" gives
// "/home/user/.cache/vessamo". The base must not be null.
std::string data_folder(const char* base) { return std::string(base) + "/vessamo"; }

// Unset and empty read the same. The view points into the environment itself, so it must be used
// before that variable is changed.
std::string_view environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

// The family of the desktop's interface font ("Sans 10" gives "Sans").
std::string desktop_font_family() {
  gchar* name = nullptr;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_get(settings, "gtk-font-name", &name, nullptr);
  // Still null when there are no settings for a default screen or the font name is unset.
  if (!name) return {};
  PangoFontDescription* font = pango_font_description_from_string(name);
  g_free(name);
  const char* family = pango_font_description_get_family(font);
  // Copied, because the family name belongs to the description freed on the next line; a
  // description without a family gives an empty string.
  std::string result = family ? family : "";
  pango_font_description_free(font);
  return result;
}

// The configuration fontconfig reads for this user (their own file if they set one).
// Asking loads it into this process, which keeps it: the host's own fonts never come
// from the rules.
std::string system_font_config() {
  FcChar8* system = FcConfigFilename(nullptr);
  std::string path = system ? reinterpret_cast<const char*>(system) : "";
  FcStrFree(system);
  return path;
}

// The web process's font rules file (lib/startup/font_rules.hpp), the configuration
// it includes and what it holds; no path when the web process reads the usual one.
struct FontRulesFile {
  std::string path;
  std::string system;
  std::string text;

  // Puts `rules` in the file unless it holds them already.
  bool hold(std::string rules) {
    if (rules == text) return true;
    const std::string folder = std::filesystem::path(path).parent_path();
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0 ||
        !g_file_set_contents(path.c_str(), rules.c_str(), static_cast<gssize>(rules.size()), nullptr)) {
      return false;
    }
    text = std::move(rules);
    return true;
  }
};

// The font rules, before their name goes into the environment: the file an earlier
// start wrote serves while it includes the same configuration, or it is written anew
// without the desktop's font, which is known only once GTK runs.
FontRulesFile prepare_font_rules() {
  FontRulesFile rules{data_folder(g_get_user_cache_dir()) + "/fonts.conf", system_font_config(), {}};
  if (rules.system.empty()) return {};
  gchar* kept = nullptr;
  gsize size = 0;
  if (g_file_get_contents(rules.path.c_str(), &kept, &size, nullptr)) rules.text.assign(kept, size);
  g_free(kept);
  if (font_rules_include(rules.text, rules.system) ||
      rules.hold(font_rules_config(rules.system, font_rule_families("")))) {
    return rules;
  }
  return {};
}

// The variables the host sets for WebKit's processes. They are set once, before GTK
// starts its worker threads, and never changed again: the C library's setenv is not
// safe while another thread reads the environment (a GSettings worker reading LANGUAGE
// crashed the host at start when they were set later). Programs the host opens get the
// environment the host was started with.
class StartEnvironment {
 public:
  // With kept, a variable that is already set wins, even when it is set to an empty string; with
  // replaced, it is overridden until restore().
  enum class UserValue { kept, replaced };

  // An empty value sets nothing.
  void set(const char* name, const std::string& value, UserValue user) {
    const char* before = g_getenv(name);
    if (value.empty() || (before && user == UserValue::kept)) return;
    changes_.push_back({name, before ? std::optional<std::string>(before) : std::nullopt});
    g_setenv(name, value.c_str(), TRUE);
  }

  // A launch context that gives a program the variables as the host found them.
  GAppLaunchContext* launch_context() const {
    GAppLaunchContext* launch = g_app_launch_context_new();
    for (const auto& change : changes_) {
      if (change.before) {
        g_app_launch_context_setenv(launch, change.name.c_str(), change.before->c_str());
      } else {
        g_app_launch_context_unsetenv(launch, change.name.c_str());
      }
    }
    return launch;
  }

 private:
  struct Change {
    std::string name;
    std::optional<std::string> before;
  };
  std::vector<Change> changes_;
};

}  // namespace

// The user's answer on notifications, kept in the web data folder. The shell writes
// it into the document-start script, and WebKit's own permission follows it too.
class KeptNotificationPermissions final : public NotificationPermissions {
 public:
  // The callback runs at the end of each remember(), and may be empty.
  explicit KeptNotificationPermissions(std::function<void()> changed)
      : file_(std::filesystem::path(data_folder(g_get_user_data_dir())) /
              kNotificationPermissionFile),
        changed_(std::move(changed)) {}

  NotificationPermission stored() override { return read_notification_permission(file_); }

  // The file is written first because the callback makes the shell rebuild its scripts, which read
  // the answer back through stored(). When writing fails, the running web context is still told.
  void remember(NotificationPermission permission) override {
    if (!write_notification_permission(file_, permission)) {
      g_warning("cannot keep the notification permission in %s", file_.c_str());
    }
    apply(permission);
    if (changed_) changed_();
  }

  // Tells the web context; later web processes and documents start from it.
  void attach(WebKitWebContext* context) {
    // Held without a reference; GtkShell owns the context and this object.
    context_ = context;
    apply(stored());
  }

 private:
  // The private origin goes into the allowed list when granted, into the denied list when denied,
  // and into neither while undecided. Before attach() there is no context and nothing happens.
  void apply(NotificationPermission permission) {
    if (!context_) return;
    WebKitSecurityOrigin* origin =
        webkit_security_origin_new_for_uri(std::string(kPrivateOriginRoot).c_str());
    // One element serves whichever list is chosen; the list and the origin are released here after
    // the call.
    GList* one = g_list_append(nullptr, origin);
    webkit_web_context_initialize_notification_permissions(
        context_, permission == NotificationPermission::granted ? one : nullptr,
        permission == NotificationPermission::denied ? one : nullptr);
    g_list_free(one);
    webkit_security_origin_unref(origin);
  }

  std::filesystem::path file_;
  std::function<void()> changed_;
  WebKitWebContext* context_ = nullptr;
};

class GtkShell;

// The main window as the tray menu sees it.
class MainWindow final : public Window {
 public:
  // The widget is borrowed: GTK destroys it, and forget() must follow, or show() and focus() would
  // use a dead pointer. A null window makes both answer false.
  explicit MainWindow(GtkWidget* window) : window_(window) {}

  // Shows the top-level widget only. The view inside is shown by GtkShell::tell_visibility once
  // the map event counts as a change.
  bool show() override {
    if (!window_) return false;
    gtk_widget_show(window_);
    return true;
  }

  // Raises and focuses without a restore request: a minimised window stays so
  // unless the window manager decides otherwise.
  bool focus() override {
    // A widget has no GdkWindow until it is realised, so a window that has not been shown yet
    // cannot be focused.
    GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (!gdk) return false;
    gdk_window_raise(gdk);
    gdk_window_focus(gdk, gtk_get_current_event_time());
    return true;
  }

  void forget() { window_ = nullptr; }

 private:
  GtkWidget* window_;
};

class GtkShell final : public Shell, public ShellControl {
 public:
  GtkShell(AppContext context, SetupStep setup, StartEnvironment environment, FontRulesFile font_rules)
      : context_(std::move(context)),
        setup_(std::move(setup)),
        environment_(std::move(environment)),
        font_rules_(std::move(font_rules)) {}

  // The timer goes first because its callback uses this object. Destroying the window runs
  // on_destroy, which clears window_ and view_; after a close by the user window_ is already null.
  // The context is released once the window with its view is gone.
  ~GtkShell() override {
    if (reload_timer_) g_source_remove(reload_timer_);
    tray_.reset();
    if (window_) gtk_widget_destroy(window_);
    if (web_context_) g_object_unref(web_context_);
  }

  Dispatcher& dispatcher() { return dispatcher_; }
  // Only collected here; install_scripts adds the kept permission to each script and injects it.
  void add_document_start_script(std::string script) {
    notification_scripts_.push_back(std::move(script));
  }
  // Each keep() takes ownership, so the raw pointers that the builder puts into HostServices stay
  // valid for the life of the shell.
  void keep(std::unique_ptr<Autostart> autostart) { autostart_ = std::move(autostart); }
  void keep(std::unique_ptr<Notifier> notifier) { notifier_ = std::move(notifier); }
  void keep(std::unique_ptr<SensingProbe> probe) { probe_ = std::move(probe); }
  void keep(std::unique_ptr<QuietSignals> quiet) { quiet_ = std::move(quiet); }
  void notification_permission_changed();
  void keep(std::unique_ptr<KeptNotificationPermissions> permissions) {
    notification_permissions_ = std::move(permissions);
  }

  // The window exists before the setup step runs, so find_window already works there. The loop
  // does not run yet at that point, so request_exit from the setup step is refused. The result is
  // the status stored by request_exit, or 0 after a plain close.
  int run() override {
    try {
      create_main_window();
      tray_ = std::make_unique<StatusIconTray>();
      setup_(*this, *tray_, context_);
    } catch (const std::exception& error) {
      fatal_stop(std::string("Failed to setup app: ") + error.what());
    }
    gtk_main();
    return exit_status_;
  }

  // ShellControl
  Window* find_window(std::string_view label) override {
    // Answers null for another label and after the window was destroyed. The pointer is to a
    // member of the shell, so the caller must not delete it.
    if (label != context_.window.label || !window_) return nullptr;
    return &main_window_;
  }

  // Stores the status and asks the loop to end; control returns to the caller first, and run()
  // hands the status on when gtk_main returns. At loop level 0 there is nothing to quit, so the
  // status stays as it was.
  bool request_exit(int status, std::string& error) override {
    if (gtk_main_level() == 0) {
      error = "the event loop is not running";
      return false;
    }
    exit_status_ = status;
    gtk_main_quit();
    return true;
  }

  void log_error(std::string_view message) override {
    // The length is passed along because a string_view need not end in a zero byte, and the fixed
    // format keeps a percent sign in the message from being read as a directive.
    g_log("vessamo", G_LOG_LEVEL_CRITICAL, "%.*s", static_cast<int>(message.size()), message.data());
  }

  void log_warning(std::string_view message) override {
    g_log("vessamo", G_LOG_LEVEL_WARNING, "%.*s", static_cast<int>(message.size()), message.data());
  }

  [[noreturn]] void clean_up_and_exit(int status) override {
    // std::exit does not unwind the stack, so the tray is taken down by hand instead of waiting
    // for the destructor of a shell held by a caller.
    tray_.reset();
    std::exit(status);
  }

 private:
  void create_main_window();
  WebKitWebContext* create_web_context();
  WebKitUserContentManager* create_user_content();
  void install_scripts(WebKitUserContentManager* content);

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  bool answer_bridge_request(WebKitURISchemeRequest* request);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  // A null answer means no new view is made. Links that ask for a new window are handled in
  // on_decide_policy.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
  static void on_close(WebKitWebView*, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                        gpointer);
  void load_again(WebKitWebView* view);
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                        gpointer);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_visibility(GtkWidget*, GdkEventVisibility* event, gpointer self);
  static gboolean on_map_change(GtkWidget*, GdkEvent* event, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  // An empty optional means that nothing changed; otherwise the value is the new visibility.
  void tell_visibility(std::optional<bool> changed);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);
  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer self);

  // The address is null until a load has begun, which counts as not private. Permission requests
  // and the visibility script both depend on this check.
  bool view_shows_private_origin() const {
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    return uri && private_origin_path(uri).has_value();
  }

  AppContext context_;
  SetupStep setup_;
  const StartEnvironment environment_;
  FontRulesFile font_rules_;
  Dispatcher dispatcher_{std::string(kPrivateOrigin)};
  // One value per shell: install_scripts writes it into the bridge script, and
  // answer_bridge_request expects it back in a header.
  const std::string bridge_token_ = random_token();
  std::vector<std::string> notification_scripts_;
  std::unique_ptr<Autostart> autostart_;
  std::unique_ptr<Notifier> notifier_;
  std::unique_ptr<SensingProbe> probe_;
  std::unique_ptr<QuietSignals> quiet_;
  std::unique_ptr<KeptNotificationPermissions> notification_permissions_;
  WindowVisibility visibility_;
  std::unique_ptr<StatusIconTray> tray_;
  // Neither pointer is a counted reference. The view is a child of the window and dies with it, so
  // on_destroy clears both.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  MainWindow main_window_{nullptr};
  bool automation_ = automation_requested();
  int exit_status_ = 0;
  std::string start_uri_;
  // Monotonic microseconds of the last unexpected end of the web process; 0 means there was none
  // yet.
  gint64 last_reload_ = 0;
  // Source id of a waiting reload; 0 means none is waiting.
  guint reload_timer_ = 0;
};

// The caller gets the one reference. Start variables have to be in place before this call, and the
// notification permissions must have been kept, as they are attached here.
WebKitWebContext* GtkShell::create_web_context() {
  // Web storage lives under the user's data folder so that the interface's local
  // store survives restarts.
  const std::string data = data_folder(g_get_user_data_dir());
  const std::string cache = data_folder(g_get_user_cache_dir());
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  // WebKit measures the web process's memory by reading all of /proc/self/smaps
  // (about a thousand reads) every 30 seconds, the largest share of an idle host's
  // CPU. One dashboard page grows slowly: once every ten minutes still catches it.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  // The interval is in seconds. The settings go in as a construction property of the context
  // because they cannot be set on it later; the context has its own copy by the time they are
  // freed.
  webkit_memory_pressure_settings_set_poll_interval(pressure, kMemoryPollSeconds);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                                  manager, "memory-pressure-settings", pressure,
                                                  nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(manager);
  // One local document: no page cache, no large memory cache.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Registered before any load, or the start address would have no handler. The shell outlives the
  // context's use of it, since its destructor is what releases the context.
  webkit_web_context_register_uri_scheme(context, kScheme, on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure and CORS-enabled so fetch and secure-context features work; never
  // "local", which would block fetch from the page.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  // Done before the first page loads, so its web process begins with the stored answer.
  if (notification_permissions_) notification_permissions_->attach(context);
  if (automation_) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  return context;
}

WebKitUserContentManager* GtkShell::create_user_content() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  install_scripts(content);

  return content;
}

// Runs once for the first load and again after each permission change. Clearing first keeps the
// scripts from piling up, and the stored answer is read anew each time.
void GtkShell::install_scripts(WebKitUserContentManager* content) {
  webkit_user_content_manager_remove_all_scripts(content);
  const NotificationPermission kept = notification_permissions_
                                          ? notification_permissions_->stored()
                                          : NotificationPermission::undecided;
  // The pattern limits the scripts to addresses under the private origin, so although they are set
  // for all frames, a frame from elsewhere gets none of them.
  const std::string allow = std::string(kPrivateOriginRoot) + "*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  // A null world means the page's own script world. A named world has separate globals that page
  // scripts do not see, which is why the script with the token goes there. The manager keeps its
  // own reference to each script.
  auto add = [&](std::string_view source, const char* world) {
    const std::string text(source);
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(
                    text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, allow_list, nullptr)
              : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list,
                                       nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  };
  const std::string world(kBridgeWorld);
  add(bridge_page_script(), nullptr);
  for (const auto& script : notification_scripts_) add(with_kept_permission(script, kept), nullptr);
  add(bridge_private_world_script(bridge_token_), world.c_str());
}

// Before the window exists there is nothing to rebuild, because create_user_content reads the
// stored answer itself; after it was destroyed view_ is null again.
void GtkShell::notification_permission_changed() {
  // Later loads start from the new answer; the current document already holds it.
  if (view_) install_scripts(webkit_web_view_get_user_content_manager(view_));
}

void GtkShell::create_main_window() {
  const WindowConfig& config = context_.window;
  trace_start_phase("main-window-started");
  // Now that GTK tells the desktop's interface font, the rules cover it too; written
  // before the web process starts and reads them.
  if (!font_rules_.path.empty() &&
      !font_rules_.hold(font_rules_config(font_rules_.system, font_rule_families(desktop_font_family())))) {
    g_warning("cannot write the font rules to %s", font_rules_.path.c_str());
  }
  web_context_ = create_web_context();
  trace_start_phase("web-context-created");
  WebKitUserContentManager* content = create_user_content();

  // Compositing off: with software rendering it costs a fifth of the CPU for the
  // same animation and draws the same pixels.
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
      "enable-media-stream", TRUE,  // the posture check uses the camera
      "javascript-can-open-windows-automatically", FALSE,
      "enable-back-forward-navigation-gestures", FALSE,
      "enable-developer-extras", automation_ ? TRUE : FALSE, nullptr);
  view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", content,
      "settings", settings, "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  if (!view_) throw std::runtime_error("cannot create the web view");
  trace_start_phase("web-view-created");

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_close), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window_) throw std::runtime_error("cannot create the main window");
  const std::string title(config.title);
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), config.width, config.height);
  GdkGeometry limits{};
  limits.min_width = config.min_width;
  limits.min_height = config.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window_), config.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window_), config.decorations);
  gtk_window_set_deletable(GTK_WINDOW(window_), config.closable);
  gtk_window_set_accept_focus(GTK_WINDOW(window_), TRUE);
  gtk_window_set_focus_on_map(GTK_WINDOW(window_), config.focused);
  GList* icons = nullptr;
  for (const auto& image : context_.icon_sizes)
    icons = g_list_append(icons, pixbuf_from_rgba(image));
  gtk_window_set_icon_list(GTK_WINDOW(window_), icons);
  g_list_free_full(icons, g_object_unref);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  // Minimised, fully covered or unmapped: the page is told, so it can stop painting.
  gtk_widget_add_events(window_, GDK_VISIBILITY_NOTIFY_MASK | GDK_STRUCTURE_MASK);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "visibility-notify-event", G_CALLBACK(on_visibility), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(on_map_change), this);
  g_signal_connect(window_, "unmap-event", G_CALLBACK(on_map_change), this);
  main_window_ = MainWindow(window_);

  start_uri_ = std::string(kPrivateOriginRoot) +
               (config.content_path == "index.html" ? "" : std::string(config.content_path));
  webkit_web_view_load_uri(view_, start_uri_.c_str());
  trace_start_phase("load-requested");
  if (config.visible) {
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
  }
}

// The bridge path is tried first; what it does not claim is looked up as content. The resolver
// also gets the origin of the page now in the asking view, and the private origin stands in when
// there is no view or its address yields none.
void GtkShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (shell->answer_bridge_request(request)) return;
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* view_uri = view ? webkit_web_view_get_uri(view) : nullptr;
  std::string origin = view_uri ? origin_of(view_uri) : std::string();
  if (origin.empty()) origin = std::string(kPrivateOrigin);

  const char* uri = webkit_uri_scheme_request_get_uri(request);
  trace_start_phase(std::string("request ") + uri);
  finish_with(request, shell->context_.resolver->resolve(uri, origin));
}

// The bridge's requests arrive as fetches of the private origin rather than as
// script messages: WebKit builds a fresh JavaScript engine in this process for every
// script message after a second of quiet, which cost more than the command itself
// for the page's poll every 30 seconds.
bool GtkShell::answer_bridge_request(WebKitURISchemeRequest* request) {
  // False means that this is not a bridge request and nothing was answered yet. On the bridge path
  // the request is finished here in each case, refusals included, and the result is true, so the
  // caller must not answer it again.
  const auto path = private_origin_path(webkit_uri_scheme_request_get_uri(request));
  if (!path || *path != kBridgePath) return false;
  CommandResult result;
  SoupMessageHeaders* sent = webkit_uri_scheme_request_get_http_headers(request);
  const char* token = sent ? soup_message_headers_get_one(sent, std::string(kBridgeTokenHeader).c_str())
                           : nullptr;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // The comparison with the std::string is by content, not by pointer. A missing header, a
  // different token or a method other than POST is refused before the body is read.
  if (!token || token != bridge_token_ || !method || std::strcmp(method, "POST") != 0) {
    result = CommandResult::error("the bridge answers only its own script");
  } else {
    std::string message;
    // The stream is null for a request without a body, which leaves the message empty; otherwise
    // the reference belongs to this function and is dropped after reading.
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
      char chunk[4096];
      gssize read = 0;
      // Zero marks the end and a negative value an error, and both stop the loop. A message of
      // 10000 bytes takes at least three reads, as one read brings at most 4096.
      while ((read = g_input_stream_read(body, chunk, sizeof chunk, nullptr, nullptr)) > 0) {
        message.append(chunk, static_cast<std::size_t>(read));
      }
      g_object_unref(body);
    }
    // The dispatcher is told which address the main view shows, or an empty string when there is
    // none.
    const char* view_uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    result = dispatcher_.handle_message(message, view_uri ? view_uri : "");
  }
  HttpResponse answer;
  // The status carries success or failure, while the payload is sent as the body in both cases.
  answer.status = result.ok ? 200 : 400;
  answer.mime_type = "text/plain";
  // Each answer belongs to one command, so it must not be served again from a cache.
  answer.headers.emplace_back("Cache-Control", "no-store");
  answer.body = std::move(result.payload);
  finish_with(request, std::move(answer));
  return true;
}

gboolean GtkShell::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const Navigation verdict = judge_navigation(uri ? uri : "");
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // There is only one window: pages of the private origin open in it.
    webkit_policy_decision_ignore(decision);
    if (verdict == Navigation::allow && uri && private_origin_path(uri))
      webkit_web_view_load_uri(view, uri);
  } else if (verdict == Navigation::allow) {
    webkit_policy_decision_use(decision);
    return TRUE;
  } else {
    webkit_policy_decision_ignore(decision);
  }
  if (verdict == Navigation::open_externally && uri) {
    GAppLaunchContext* launch = static_cast<GtkShell*>(self)->environment_.launch_context();
    g_app_info_launch_default_for_uri_async(uri, launch, nullptr, nullptr, nullptr);
    g_object_unref(launch);
  }
  return TRUE;
}

// Emitted when the page closes itself, for example with window.close(). Destroying the window
// leads to on_destroy, which ends the loop.
void GtkShell::on_close(WebKitWebView*, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (shell->window_) gtk_widget_destroy(shell->window_);
}

void GtkShell::on_web_process_terminated(WebKitWebView* view,
                                         WebKitWebProcessTerminationReason reason, gpointer self) {
  // The host asked for this end itself, so nothing is loaded again.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // The interface keeps its state in web storage; a reload brings it back. A page
  // that keeps failing is retried every few seconds, not in a tight loop.
  auto* shell = static_cast<GtkShell*>(self);
  const gint64 now = g_get_monotonic_time();
  // An end at 100 s is reloaded at once. One at 104 s is only 4 s later and sets the timer for
  // about 114 s; another at 108 s finds the timer waiting and adds none. The time is noted at each
  // unexpected end, also when the reload is put off.
  const bool recent = shell->last_reload_ != 0 && now - shell->last_reload_ < 10 * G_USEC_PER_SEC;
  shell->last_reload_ = now;
  if (!recent) {
    shell->load_again(view);
  } else if (shell->reload_timer_ == 0) {
    shell->reload_timer_ = g_timeout_add_seconds(
        10,
        [](gpointer data) {
          auto* owner = static_cast<GtkShell*>(data);
          // Returning G_SOURCE_REMOVE ends this source, so its id must be cleared: a stale one
          // would block later timers and be removed again by the destructor.
          owner->reload_timer_ = 0;
          // The window may have been closed during the wait.
          if (owner->view_) owner->load_again(owner->view_);
          return G_SOURCE_REMOVE;
        },
        shell);
  }
}

void GtkShell::load_again(WebKitWebView* view) {
  // A load that never committed has nothing to reload: start again from the address.
  const char* uri = webkit_web_view_get_uri(view);
  // An address outside the private origin also leads back to the start page.
  const std::string again = uri && private_origin_path(uri) ? std::string(uri) : start_uri_;
  webkit_web_view_load_uri(view, again.c_str());
}

// Refuses by default: the view must show the private origin and the request must match one of the
// branches. TRUE at the end tells WebKit that the request has been answered.
gboolean GtkShell::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                         gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  bool allow = false;
  if (shell->view_shows_private_origin()) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
      auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
      // Only the camera alone is granted. A request for camera and microphone together is refused
      // as a whole, and so is screen capture.
      allow = webkit_user_media_permission_is_for_video_device(media) &&
              !webkit_user_media_permission_is_for_audio_device(media) &&
              !webkit_user_media_permission_is_for_display_device(media);
    } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
      // Listing the devices is allowed, so the page can find a camera to ask for.
      allow = true;
    } else if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) &&
               shell->notification_permissions_) {
      // As with the bridge's request: the page asks only when the user asks it to.
      shell->notification_permissions_->remember(NotificationPermission::granted);
      allow = true;
    }
  }
  if (allow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

// Runs for a close by the user, for on_close and for the shell's destructor. In the last case the
// loop has already ended, hence the check of its level before quitting. Clearing view_ here is
// what stops the reload timer and tell_visibility from touching a dead view.
void GtkShell::on_destroy(GtkWidget*, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  // The only window: closing it ends the program with status 0.
  shell->window_ = nullptr;
  shell->view_ = nullptr;
  shell->main_window_.forget();
  shell->exit_status_ = 0;
  if (gtk_main_level() > 0) gtk_main_quit();
}

gboolean GtkShell::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  // The event also reports changes such as maximising or focus; those leave the minimised state
  // alone. FALSE lets GTK's own handling go on.
  if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
    auto* shell = static_cast<GtkShell*>(self);
    shell->tell_visibility(shell->visibility_.set_minimised(
        (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0));
  }
  return FALSE;
}

gboolean GtkShell::on_visibility(GtkWidget*, GdkEventVisibility* event, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  // A partly covered window still counts as uncovered, so the page goes on painting while some of
  // it can be seen.
  shell->tell_visibility(
      shell->visibility_.set_covered(event->state == GDK_VISIBILITY_FULLY_OBSCURED));
  return FALSE;
}

// Connected to both the map and the unmap event; the event type tells them apart.
gboolean GtkShell::on_map_change(GtkWidget*, GdkEvent* event, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (event->type == GDK_MAP) trace_start_phase("window-mapped");
  shell->tell_visibility(shell->visibility_.set_shown(event->type == GDK_MAP));
  return FALSE;
}

void GtkShell::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (event == WEBKIT_LOAD_COMMITTED) trace_start_phase("load-committed");
  if (event == WEBKIT_LOAD_FINISHED) {
    trace_start_phase("load-finished");
    trace_first_paint(view);
  }
  // A newly loaded document has heard none of the earlier visibility events, so the present state
  // is sent when the tracker asks for it. A plain bool always fills the optional, so
  // tell_visibility does not take it for no change.
  if (event == WEBKIT_LOAD_FINISHED && shell->visibility_.tell_after_load()) {
    shell->tell_visibility(shell->visibility_.visible());
  }
}

// Tells the page first and then shows or hides the view widget inside the window. The script goes
// to pages of the private origin only, while the widget is switched whatever page is loaded.
void GtkShell::tell_visibility(std::optional<bool> changed) {
  if (!changed || !view_) return;
  if (view_shows_private_origin()) {
    const std::string script = visibility_event_script(*changed);
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }
  // WebKit counts a fully covered window as visible and keeps trying to draw into it
  // (several percent of a core); a hidden view makes it stop until it is shown again.
  GtkWidget* view = GTK_WIDGET(view_);
  if (*changed) {
    gtk_widget_show(view);
    // Hiding a widget takes the keyboard focus from it, so the focus is given back here, but only
    // if the window is the active one.
    if (gtk_window_is_active(GTK_WINDOW(window_))) gtk_widget_grab_focus(view);
  } else {
    gtk_widget_hide(view);
  }
}

// The session needs a name and a version to report to the driver, here 0.1.0, and a handler that
// supplies a view; without that handler it would have none to work with.
void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                     gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(kProductName).c_str());
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), self);
}

WebKitWebView* GtkShell::on_automation_create_web_view(WebKitAutomationSession*, gpointer self) {
  // The driver works on the one main view; it never gets a second window.
  return static_cast<GtkShell*>(self)->view_;
}

// Like the other setters, this only records the choice; build() creates the service, because the
// objects need the display or the finished shell.
void GtkShellBuilder::add_autostart_service(std::vector<std::string> launcher_args,
                                            std::string entry_name) {
  // The entry starts the program with no arguments; the host reads none anyway.
  (void)launcher_args;
  autostart_ = true;
  autostart_entry_name_ = std::move(entry_name);
}

void GtkShellBuilder::add_notification_service(std::string document_start_script) {
  notifications_ = true;
  notification_script_ = std::move(document_start_script);
}

void GtkShellBuilder::set_setup_step(SetupStep setup) { setup_ = std::move(setup); }

void GtkShellBuilder::set_command_registration(CommandRegistration registration) {
  commands_ = std::move(registration);
}

std::unique_ptr<Shell> GtkShellBuilder::build(AppContext context) {
  g_set_prgname(std::string(kBundleIdentifier).c_str());
  g_set_application_name(std::string(kProductName).c_str());
  gdk_set_program_class(std::string(kBundleIdentifier).c_str());
  const DisplayChoice display = choose_display_backend(
      {environment_value("WAYLAND_DISPLAY"), environment_value("DISPLAY"),
       environment_value("GDK_BACKEND")});
  if (!display.allowed_backends.empty()) gdk_set_allowed_backends(display.allowed_backends.c_str());
  // Read by WebKit as its processes start (a web process started again after a crash
  // included); set before GTK starts any thread, see StartEnvironment.
  StartEnvironment environment;
  for (const auto& variable : kWebKitStartVariables)
    environment.set(variable.name, variable.value, StartEnvironment::UserValue::kept);
  // The web process reads the font rules, which include the user's own file if one is set.
  FontRulesFile font_rules = prepare_font_rules();
  environment.set(kFontconfigFile, font_rules.path, StartEnvironment::UserValue::replaced);
  trace_start_phase("environment-set");
  // The host reads no command-line arguments, GTK's own included.
  if (!gtk_init_check(nullptr, nullptr)) {
    throw std::runtime_error("cannot open the display");
  }
  trace_start_phase("gtk-initialised");
  const RgbaImage icon =
      context.icon_sizes.empty() ? context.window_icon : context.icon_sizes.back();
  auto shell = std::make_unique<GtkShell>(std::move(context), setup_, std::move(environment),
                                         std::move(font_rules));
  HostServices services;
  if (autostart_) {
    auto autostart =
        std::make_unique<XdgAutostart>(autostart_entry_name_, running_executable_path());
    services.autostart = autostart.get();
    shell->keep(std::move(autostart));
  }
  if (notifications_) {
    auto notifier = std::make_unique<LibnotifyNotifier>(icon);
    services.notifier = notifier.get();
    shell->add_document_start_script(notification_script_);
    shell->keep(std::move(notifier));
    auto quiet = std::make_unique<DesktopQuietSignals>(gdk_display_get_default());
    services.quiet = quiet.get();
    shell->keep(std::move(quiet));
    if (!settles_permission_at_load(kHostOs)) {
      GtkShell* owner = shell.get();
      auto permissions = std::make_unique<KeptNotificationPermissions>(
          [owner] { owner->notification_permission_changed(); });
      services.notification_permissions = permissions.get();
      shell->keep(std::move(permissions));
    }
  }
  auto probe = std::make_unique<DesktopSensingProbe>(gdk_display_get_default(), display.idle_from_session);
  services.sensing = probe.get();
  shell->keep(std::move(probe));
  if (commands_) commands_(shell->dispatcher(), services);
  return shell;
}

}  // namespace vessamo::linux_host
