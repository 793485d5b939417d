#pragma once
// Desktop notifications through the session's notification service (libnotify),
// in the application's name. Shown from a worker thread so the main loop never
// waits for the service.

#include <glib.h>

#include "lib/startup/app_context.hpp"
#include "lib/platform.hpp"

namespace vessamo::linux_host {

class LibnotifyNotifier final : public Notifier {
 public:
  explicit LibnotifyNotifier(const RgbaImage& icon);
  ~LibnotifyNotifier() override;

  void show(const std::string& title, const std::string& body) override;

 private:
  GThreadPool* pool_ = nullptr;
  GVariant* image_ = nullptr;  // the "image-data" hint, shared by every notification
};

}  // namespace vessamo::linux_host
