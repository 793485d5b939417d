#pragma once
// Desktop notifications as balloons of the tray icon (NIF_INFO), which Windows 10
// and 11 show as toasts in the application's name. A worker thread talks to the
// shell, so the caller never waits for it.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "lib/platform.hpp"
#include "platform/windows/notify_icon_tray.hpp"

namespace vessamo::windows_host {

// The balloon's fields hold this many UTF-16 units besides their terminating zero.
inline constexpr std::size_t kBalloonTitleUnits = 63;
inline constexpr std::size_t kBalloonTextUnits = 255;

// The title and text as the balloon takes them: UTF-16, cut at a character boundary
// to the fields' sizes. An empty text would take the balloon down instead of
// showing it, so a notification without a body shows its title as the text.
struct BalloonText {
  std::wstring title;
  std::wstring text;
};
BalloonText balloon_text(const std::string& title, const std::string& body);

class BalloonNotifier final : public Notifier {
 public:
  // Raises its balloons from `tray`'s icon, which must outlive the notifier.
  explicit BalloonNotifier(const NotifyIconTray& tray);
  ~BalloonNotifier() override;
  BalloonNotifier(const BalloonNotifier&) = delete;
  BalloonNotifier& operator=(const BalloonNotifier&) = delete;

  // A notification raised before the tray icon exists, or refused by the shell, is
  // dropped without a report: the page does not wait for it.
  void show(const std::string& title, const std::string& body) override;

 private:
  void run();

  const NotifyIconTray& tray_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<BalloonText> queue_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace vessamo::windows_host
