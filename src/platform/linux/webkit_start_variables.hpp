#pragma once
// The environment variables WebKit reads as the host's web context and its web and
// network processes start, with the value the host gives each. The host sets them as
// it starts, before GTK, so WebKit's part of the host's own process reads them too;
// a user's own setting of any of them is kept. The bare WebKitGTK window of the
// benchmarks starts with the same ones, so that its floor is the engine's with the
// host's settings.

namespace vessamo::linux_host {

struct WebKitStartVariable {
  const char* name;
  const char* value;
};

inline constexpr WebKitStartVariable kWebKitStartVariables[] = {
    // WebKit's system memory monitor reads /proc/meminfo and the cgroup's files every
    // few seconds in a thread of its own, for as long as the program runs, to tell web
    // processes to shed caches. Our one page keeps no caches worth it (the web process
    // still watches its own size).
    {"WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1"},
    // The page's scrollbar the classic way, drawn once, as on Windows: WebKit's overlay
    // scrollbar redraws itself twenty-odd times a second for as long as the pointer
    // rests over the page, even with nothing else moving.
    {"GTK_OVERLAY_SCROLLING", "0"},
    // WebKit allocates with the C library's malloc rather than with its own allocator,
    // whose clean-up thread wakes again after every burst of allocation: the
    // once-a-second countdown costs a fifth less CPU, with the same memory. The variable
    // also drops WebKit's heap hardening against hostile scripts; this view runs none,
    // since it shows only the embedded interface and every other address opens outside.
    {"Malloc", "1"},
    // How many calls and loop turns the script engine counts before it compiles a
    // function, and before it optimises one: twenty times its defaults (500, and 100
    // for code compiled before; 1000). The engine drops compiled code that has not run
    // for a while and compiles it again soon after it next runs, so the page's
    // 30-second clock put about a hundred functions through both compilers every
    // minute, to run them once. At these counts that code stays interpreted; the
    // coach's frames and the face detector run often enough to be compiled all the same.
    {"JSC_thresholdForJITAfterWarmUp", "10000"},
    {"JSC_thresholdForJITSoon", "10000"},
    {"JSC_thresholdForOptimizeAfterWarmUp", "20000"},
    {"JSC_thresholdForOptimizeAfterLongWarmUp", "20000"},
    {"JSC_thresholdForOptimizeSoon", "20000"},
    // The script engine's collector marks on one thread. By default it wakes a helper
    // thread per core (up to eight) for every collection; for this page's few
    // megabytes of heap, waking them and sharing the work cost several times the
    // marking itself, and a collection comes every minute or two even while the window
    // is hidden.
    {"JSC_numberOfGCMarkers", "1"},
};

}  // namespace vessamo::linux_host
