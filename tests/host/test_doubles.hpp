#pragma once
// Stand-ins for what the unit tests cannot have without a desktop: a sensing probe
// with fixed readings, desktop quiet signals as set, and a notifier that records instead of showing. The real
// ones are exercised by the end-to-end suite under Xvfb.

#include <string>
#include <utility>
#include <vector>

#include "lib/platform.hpp"

namespace vessamo::testing_support {

class FixedSensingProbe final : public SensingProbe {
 public:
  std::optional<std::uint64_t> idle;
  std::optional<ForegroundApp> app;
  std::uint32_t pid = 4242;

  std::optional<std::uint64_t> idle_milliseconds() override { return idle; }
  std::optional<ForegroundApp> foreground_app() override { return app; }
  std::uint32_t own_process_id() override { return pid; }
  std::string os_name() override { return "linux"; }
  std::string architecture() override { return "x86_64"; }
};

class RecordingNotifier final : public Notifier {
 public:
  std::vector<std::pair<std::string, std::string>> shown;
  void show(const std::string& title, const std::string& body) override {
    shown.emplace_back(title, body);
  }
};

class FixedQuietSignals final : public QuietSignals {
 public:
  bool full_screen = false;
  bool dnd = false;
  int reads = 0;

  bool full_screen_in_front() override {
    ++reads;
    return full_screen;
  }
  bool do_not_disturb() override {
    ++reads;
    return dnd;
  }
};

}  // namespace vessamo::testing_support
