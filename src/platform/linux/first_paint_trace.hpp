#pragma once
// With the start trace on, the page's own timings once it has painted: when the
// document arrived, DOMContentLoaded and its first contentful paint, as trace lines
// on the same wall clock. Asked every 10 ms from the end of the load on; without
// the trace nothing runs.

#include <webkit2/webkit2.h>

#include <cstdio>

#include "lib/startup/start_trace.hpp"

namespace vessamo {

inline constexpr const char* kFirstPaintQuery =
    "(() => { const p = performance.getEntriesByName('first-contentful-paint')[0];"
    " const n = performance.getEntriesByType('navigation')[0];"
    " if (!p || !n || !n.domContentLoadedEventEnd) return '';"
    " const at = (t) => Math.round((performance.timeOrigin + t) * 1000);"
    " return at(n.responseEnd) + ' ' + at(n.domContentLoadedEventEnd) + ' ' + at(p.startTime); })()";

inline void trace_first_paint(WebKitWebView* view) {
  if (!start_trace_enabled()) return;
  static bool asked = false;
  if (asked) return;
  asked = true;
  g_object_ref(view);
  g_timeout_add(10, [](gpointer data) -> gboolean {
    auto* page = static_cast<WebKitWebView*>(data);
    static bool waiting = false;
    static bool done = false;
    if (done) {
      g_object_unref(page);
      return G_SOURCE_REMOVE;
    }
    if (waiting) return G_SOURCE_CONTINUE;
    waiting = true;
    webkit_web_view_evaluate_javascript(
        page, kFirstPaintQuery, -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
          waiting = false;
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                       result, nullptr);
          if (!value) return;
          char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
          long long received = 0, loaded = 0, painted = 0;
          if (text && std::sscanf(text, "%lld %lld %lld", &received, &loaded, &painted) == 3) {
            trace_start_phase_at("document-received", received);
            trace_start_phase_at("dom-content-loaded", loaded);
            trace_start_phase_at("first-contentful-paint", painted);
            done = true;
          }
          g_free(text);
          g_object_unref(value);
        },
        nullptr);
    return G_SOURCE_CONTINUE;
  }, view);
}

}  // namespace vessamo
