// A bare GTK + WebKitGTK window: the floor the host's start is compared against
// (bench/start-paint-compare.mjs). It writes the same start trace as the host
// (VESSAMO_START_TRACE, then the page's first contentful paint) and nothing else.
//
//   vessamo-bench-bare-webview [--dist DIR] [--host-settings]
//
// Without --dist it shows a one-line page; with it, the files of DIR (the built
// interface) through a custom scheme. --host-settings applies every setting and
// environment variable the host applies to its web context and view.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/startup/start_trace.hpp"
#include "platform/linux/first_paint_trace.hpp"
#include "platform/linux/webkit_start_variables.hpp"

namespace {

constexpr const char* kTrivialPage =
    "<!doctype html><html><head><meta charset=\"UTF-8\"><title>bare</title></head>"
    "<body><p>Hello</p></body></html>";

std::string dist_folder;

const char* mime_of(const std::string& path) {
  // Matches a file ending by comparing the last n characters: for "/a.js" and ".js", size 5 and n
  // 3 compare from index 2. The length test must come first, as a path shorter than the suffix
  // would make size - n wrap round and compare would throw.
  auto ends = [&](const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return path.size() >= n && path.compare(path.size() - n, n, suffix) == 0;
  };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".json") || ends(".webmanifest")) return "application/json";
  if (ends(".wasm")) return "application/wasm";
  return "application/octet-stream";
}

// Answers one request of the custom scheme. Both ways out finish the request, one with an error
// and the other with a stream, because WebKit leaves a request pending until it is finished.
void on_request(WebKitURISchemeRequest* request, gpointer) {
  vessamo::trace_start_phase(std::string("request ") + webkit_uri_scheme_request_get_uri(request));
  std::string path = webkit_uri_scheme_request_get_path(request);
  // The root becomes a file name before the folder is read, and the ending gives mime_of its
  // text/html.
  if (path.empty() || path == "/") path = "/index.html";
  gchar* body = nullptr;
  gsize size = 0;
  if (dist_folder.empty()) {
    // A heap copy is needed because the stream below releases its data with g_free, which must not
    // be given a string constant.
    body = g_strdup(kTrivialPage);
    size = std::strlen(kTrivialPage);
    // Whatever path was asked for, the built-in page goes out as text/html.
    path = "/index.html";
  } else if (path.find("..") != std::string::npos ||
             !g_file_get_contents((dist_folder + path).c_str(), &body, &size, nullptr)) {
    // Reached when the path contains "..", even inside a name such as "a..b.js", or when the file
    // cannot be read. The body is still null in both cases, so returning early leaves nothing to
    // free except the error.
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream takes over the body and calls g_free on it when destroyed. The request holds its
  // own reference to the stream, so the unref below drops only this function's.
  GInputStream* stream = g_memory_input_stream_new_from_data(body, static_cast<gssize>(size), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), mime_of(path));
  g_object_unref(stream);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) vessamo::trace_start_phase("load-committed");
  if (event == WEBKIT_LOAD_FINISHED) {
    vessamo::trace_start_phase("load-finished");
    vessamo::trace_first_paint(view);
  }
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer) {
  vessamo::trace_start_phase("window-mapped");
  // FALSE lets GTK pass the event on to its other handlers.
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  vessamo::trace_start_phase("main");
  bool host_settings = false;
  for (int i = 1; i < argc; ++i) {
    // A --dist with nothing after it is ignored, leaving the folder empty and so the built-in page
    // in use.
    if (std::strcmp(argv[i], "--dist") == 0 && i + 1 < argc) dist_folder = argv[++i];
    if (std::strcmp(argv[i], "--host-settings") == 0) host_settings = true;
  }
  if (host_settings) {
    // This has to precede gtk_init, since GTK reads environment variables while it initialises and
    // WebKit's helper processes inherit them later. FALSE keeps a value already set by the caller,
    // so a run can override a single variable.
    for (const auto& variable : vessamo::linux_host::kWebKitStartVariables) {
      g_setenv(variable.name, variable.value, FALSE);
    }
  }
  gtk_init(nullptr, nullptr);
  vessamo::trace_start_phase("gtk-initialised");

  WebKitWebContext* context = nullptr;
  if (host_settings) {
    gchar* data = g_build_filename(g_get_user_data_dir(), "bare-webview", nullptr);
    gchar* cache = g_build_filename(g_get_user_cache_dir(), "bare-webview", nullptr);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data, "base-cache-directory", cache, nullptr);
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    // The interval is in seconds, so memory use is polled every ten minutes.
    webkit_memory_pressure_settings_set_poll_interval(pressure, 600);
    // Both properties can be set only at construction, hence g_object_new. The context keeps the
    // manager by reference and the pressure settings by copy, so the local ones are released right
    // after.
    context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                              manager, "memory-pressure-settings", pressure,
                                              nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(manager);
    g_free(data);
    g_free(cache);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  } else {
    context = webkit_web_context_new();
  }
  webkit_web_context_register_uri_scheme(context, "bare", on_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure gives the page what WebKit keeps for secure origins. CORS enabled lets CORS-mode
  // requests, such as those for module scripts, use the scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
  vessamo::trace_start_phase("web-context-created");

  WebKitSettings* settings = host_settings
                                 ? webkit_settings_new_with_settings(
                                       "hardware-acceleration-policy",
                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
                                       "enable-media-stream", TRUE,
                                       "javascript-can-open-windows-automatically", FALSE,
                                       "enable-back-forward-navigation-gestures", FALSE, nullptr)
                                 : webkit_settings_new();
  // The web context is fixed when a view is constructed, so it is passed here. The view holds its
  // own reference to the settings, which is why ours can go at once.
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  g_object_unref(settings);
  vessamo::trace_start_phase("web-view-created");
  // Connected before the load is requested, so the handler sees the load from its first event.
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare-webview");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map), nullptr);
  gtk_widget_add_events(window, GDK_STRUCTURE_MASK);
  // The load starts before the window is shown, so the trace should not be read as having a fixed
  // order between the load phases and window-mapped.
  webkit_web_view_load_uri(view, "bare://localhost/");
  vessamo::trace_start_phase("load-requested");
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  gtk_main();
  return 0;
}
