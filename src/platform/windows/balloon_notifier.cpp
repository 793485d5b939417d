/*
 * Queues notifications and shows them one after another from a worker thread, as balloons on the
 * tray's icon. show cuts the text and queues it under the mutex; run takes it out under the same
 * mutex but calls the shell after releasing it, so a slow shell does not hold up show. Destruction
 * drops what is still queued and waits for the worker's current call.
 */
#include "platform/windows/balloon_notifier.hpp"

#include <shellapi.h>

#include <algorithm>

#include "lib/text/utf16.hpp"

namespace vessamo::windows_host {
namespace {

std::wstring field(const std::string& utf8, std::size_t max_units) {
  const std::u16string units = utf16_from_utf8(utf8);
  const std::u16string_view cut = truncate_utf16(units, max_units);
  return std::wstring(cut.begin(), cut.end());
}

template <std::size_t N>
void copy_into(wchar_t (&target)[N], const std::wstring& text) {
  const std::size_t count = std::min(text.size(), N - 1);
  std::copy_n(text.begin(), count, target);
  target[count] = L'\0';
}

}  // namespace

BalloonText balloon_text(const std::string& title, const std::string& body) {
  if (body.empty()) return {L"", field(title, kBalloonTextUnits)};
  return {field(title, kBalloonTitleUnits), field(body, kBalloonTextUnits)};
}

// The thread may run at once, so worker_ has to stay the last member declared: the mutex, queue
// and flag that run uses are then built before it starts.
BalloonNotifier::BalloonNotifier(const NotifyIconTray& tray)
    : tray_(tray), worker_([this] { run(); }) {}

BalloonNotifier::~BalloonNotifier() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_one();
  worker_.join();
}

void BalloonNotifier::show(const std::string& title, const std::string& body) {
  BalloonText text = balloon_text(title, body);
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(text));
  }
  wake_.notify_one();
}

void BalloonNotifier::run() {
  for (;;) {
    BalloonText next;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    if (!tray_.icon_shown()) continue;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = tray_.owner_window();
    data.uID = NotifyIconTray::kIconId;
    // NIF_INFO alone leaves the icon's image and callback message as they are.
    data.uFlags = NIF_INFO;
    data.dwInfoFlags = NIIF_INFO;
    copy_into(data.szInfoTitle, next.title);
    copy_into(data.szInfo, next.text);
    Shell_NotifyIconW(NIM_MODIFY, &data);
  }
}

}  // namespace vessamo::windows_host
