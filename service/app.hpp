#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "store/store.hpp"

namespace vessamo {

// The whole service assembled from its settings: storage, payments, router and server.
class App {
 public:
  // Opens the storage the settings name unless one is given. Throws on unusable settings.
  explicit App(const config::Settings& settings, std::unique_ptr<store::Store> store = nullptr);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Lines for the operator's log: where it listens, which storage, which providers.
  const std::vector<std::string>& startup_log() const;
  unsigned short port() const;
  store::Store& store();

  // Serves on the configured number of threads until stop() (or SIGINT/SIGTERM when
  // `stop_on_signals`).
  void run(bool stop_on_signals = false);
  void stop();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace vessamo
