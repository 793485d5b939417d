// Vessamo desktop host: start-up only. Command-line arguments are not read.

#include <glib.h>

#include "app_content.hpp"
#include "lib/startup/start_trace.hpp"
#include "lib/startup/startup.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "platform/linux/pixbuf_images.hpp"

// Marks the first phase before the shell builder exists, then hands over the context builder as a
// lambda, which run_application calls on its large-stack thread.
int main() {
  vessamo::trace_start_phase("main");
  vessamo::linux_host::GtkShellBuilder builder;
  return vessamo::run_application(builder, [] {
    return vessamo::build_app_context(
        vessamo::app_content::files(), {vessamo::app_icons::png32(), vessamo::app_icons::png128()},
        vessamo::linux_host::decode_image, [](std::string_view message) {
          // The precision bounds the read, since a string_view need not end in a null.
          g_log("vessamo", G_LOG_LEVEL_DEBUG, "%.*s", static_cast<int>(message.size()),
                message.data());
        });
  });
}
