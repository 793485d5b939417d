#include "app.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <chrono>
#include <thread>

#include "api/http/http_server.hpp"
#include "api/http/static_files.hpp"
#include "api/router.hpp"
#include "payments/crypto.hpp"
#include "payments/payment_service.hpp"
#include "payments/providers.hpp"
#include "store/open_store.hpp"

namespace vessamo {
namespace {

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string sandbox_key(const config::Settings& settings) {
  if (settings.sandbox_providers.empty()) return {};
  if (settings.sandbox_signing_key_file.empty()) {
    // Nothing outside this process needs to verify the sandbox's signatures.
    return payments::random_bytes(32);
  }
  std::string key;
  if (!payments::read_secret_file(settings.sandbox_signing_key_file, key) || key.size() < 32) {
    throw config::SettingsError(
        "VESSAMO_SANDBOX_SIGNING_KEY_FILE must name a readable file of at least 32 characters");
  }
  return key;
}

}  // namespace

struct App::Parts {
  unsigned threads = 1;
  std::vector<std::string> log;
  // One event loop per thread. Destroyed last: answers may still be handed to connections
  // while the store shuts down.
  std::vector<std::unique_ptr<boost::asio::io_context>> loops;
  // Keeps a loop running while it has no connection yet.
  std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> idle_guards;
  std::unique_ptr<store::Store> store;
  std::unique_ptr<payments::PaymentService> payments;
  std::unique_ptr<api::StaticFiles> files;
  std::unique_ptr<api::Router> router;
  std::unique_ptr<api::HttpServer> server;
};

App::App(const config::Settings& settings, std::unique_ptr<store::Store> store)
    : parts_(std::make_unique<Parts>()) {
  auto& p = *parts_;
  std::string storage;
  if (store) {
    storage = store->engine() + " (given)";
    p.store = std::move(store);
  } else {
    p.store = store::open_store(settings, storage);
  }
  p.log.push_back("storage: " + storage);
  // SQLite has one writing connection: one loop that commits what it reads itself costs
  // less per request than several loops handing their writes to a writer thread and back.
  const unsigned default_threads =
      p.store->engine() == "sqlite" ? 1u : std::max(1u, std::thread::hardware_concurrency());
  p.threads = settings.threads ? settings.threads : default_threads;

  boost::system::error_code error;
  const auto address = boost::asio::ip::make_address(settings.listen_address, error);
  if (error) throw config::SettingsError("VESSAMO_LISTEN_ADDRESS is not an IP address");
  std::vector<boost::asio::io_context*> loops;
  for (unsigned i = 0; i < p.threads; ++i) {
    // Each loop is run by one thread only.
    p.loops.push_back(std::make_unique<boost::asio::io_context>(1));
    p.idle_guards.push_back(boost::asio::make_work_guard(*p.loops.back()));
    loops.push_back(p.loops.back().get());
  }
  p.server = std::make_unique<api::HttpServer>(
      std::move(loops), boost::asio::ip::tcp::endpoint(address, settings.port),
      settings.max_connections);
  const std::string host = address.is_v6() ? "[" + settings.listen_address + "]" : settings.listen_address;
  const std::string own_url = "http://" + host + ":" + std::to_string(p.server->port());

  // Without a configured public address, payers reach the sandbox where the service listens.
  config::Settings effective = settings;
  if (effective.public_base_url.empty()) effective.public_base_url = own_url;
  auto providers = payments::build_providers(effective, sandbox_key(settings), p.log);
  p.payments = std::make_unique<payments::PaymentService>(*p.store, std::move(providers), now_ms,
                                                          settings.order_ttl_seconds * 1000);
  p.payments->set_pending_order_limit(settings.pending_orders_per_customer);
  auto quotas = std::make_shared<api::Quotas>(settings.events_per_device_per_minute,
                                              settings.decisions_per_device_per_minute);
  p.files = std::make_unique<api::StaticFiles>(settings.dist_dir, settings.downloads_dir);
  p.router = std::make_unique<api::Router>(api::Context{*p.store, *p.payments, now_ms, quotas}, *p.files,
                                           api::CorsPolicy(settings.cors_origins),
                                           !settings.sandbox_providers.empty(),
                                           std::chrono::seconds(settings.export_deadline_seconds));
  p.log.push_back("listening on " + own_url + " with " + std::to_string(p.threads) +
                  " threads, at most " + std::to_string(p.server->max_connections()) +
                  " connections");
  p.log.push_back("serving files from " + settings.dist_dir + " and downloads from " +
                  settings.downloads_dir);
}

App::~App() {
  stop();
  // A gateway question under way finishes while the store is still there.
  parts_->payments->stop_reconciliation();
  // Exports and deletions under way end before the store they read goes.
  parts_->router->stop_long_jobs();
  // Records still queued are committed and answered while the router and the event loop
  // they answer through are alive.
  parts_->store.reset();
}

const std::vector<std::string>& App::startup_log() const { return parts_->log; }
unsigned short App::port() const { return parts_->server->port(); }
store::Store& App::store() { return *parts_->store; }

void App::run(bool stop_on_signals) {
  auto& p = *parts_;
  boost::asio::signal_set signals(*p.loops.front());
  if (stop_on_signals) {
    signals.add(SIGINT);
    signals.add(SIGTERM);
    signals.async_wait([this](const boost::system::error_code& error, int) {
      if (!error) stop();
    });
  }
  p.server->start(*p.router);
  std::vector<std::thread> workers;
  for (std::size_t i = 1; i < p.loops.size(); ++i) {
    workers.emplace_back([&loop = *p.loops[i]] { loop.run(); });
  }
  // A lone loop commits the records it reads itself, at the end of each pass; several
  // loops hand theirs to the store's writer thread, which holds the one connection.
  const bool commit_on_loop = p.loops.size() == 1;
  if (commit_on_loop) {
    p.store->commit_here([&loop = *p.loops.front()](std::function<void()> task) {
      boost::asio::post(loop, std::move(task));
    });
  }
  p.loops.front()->run();
  if (commit_on_loop) p.store->stop_committing_here();
  for (auto& worker : workers) worker.join();
}

void App::stop() {
  parts_->server->stop();
  for (auto& loop : parts_->loops) loop->stop();
}

}  // namespace vessamo
