#include "platform/linux/libnotify_notifier.hpp"

#include <libnotify/notify.h>

#include <stdexcept>
#include <string>

#include "lib/startup/app_identity.hpp"

namespace vessamo::linux_host {
namespace {

struct Job {
  std::string title;
  std::string body;
  GVariant* image;
};

void show_one(gpointer data, gpointer) {
  auto* job = static_cast<Job*>(data);
  NotifyNotification* notification =
      notify_notification_new(job->title.c_str(), job->body.c_str(), nullptr);
  notify_notification_set_hint_string(notification, "desktop-entry",
                                      std::string(kBundleIdentifier).c_str());
  if (job->image) notify_notification_set_hint(notification, "image-data", job->image);
  // A notification that cannot be shown is not reported: the page does not wait.
  notify_notification_show(notification, nullptr);
  g_object_unref(notification);
  if (job->image) g_variant_unref(job->image);
  delete job;
}

}  // namespace

LibnotifyNotifier::LibnotifyNotifier(const RgbaImage& icon) {
  if (!notify_is_initted() && !notify_init(std::string(kProductName).c_str())) {
    throw std::runtime_error("the notification service cannot be initialised");
  }
  if (!icon.pixels.empty()) {
    GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon.pixels.data(),
                                                icon.pixels.size(), 1);
    image_ = g_variant_ref_sink(g_variant_new("(iiibii@ay)", icon.width, icon.height,
                                              icon.width * 4, TRUE, 8, 4, data));
  }
  // One worker: libnotify's shared connection is set up lazily and not guarded.
  GError* error = nullptr;
  pool_ = g_thread_pool_new(show_one, nullptr, 1, FALSE, &error);
  if (!pool_) {
    const std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("the notification service cannot start: " + message);
  }
}

LibnotifyNotifier::~LibnotifyNotifier() {
  // Ending the program never waits for a notification service that does not answer.
  if (pool_) g_thread_pool_free(pool_, TRUE, FALSE);
  if (image_) g_variant_unref(image_);
}

void LibnotifyNotifier::show(const std::string& title, const std::string& body) {
  auto* job = new Job{title, body, image_ ? g_variant_ref(image_) : nullptr};
  g_thread_pool_push(pool_, job, nullptr);
}

}  // namespace vessamo::linux_host
