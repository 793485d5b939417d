#pragma once

#include <chrono>
#include <string>

#include "api/handlers/context.hpp"
#include "api/http/cors.hpp"
#include "api/http/http.hpp"
#include "api/http/long_jobs.hpp"
#include "api/http/static_files.hpp"
#include "api/http/target.hpp"

namespace vessamo::api {

// Turns one request into one answer: the API under /api/, the sandbox pay page when the
// sandbox is on, and the files of the interface and site for everything else.
class Router {
 public:
  // How long a privacy export may take as a whole.
  static constexpr std::chrono::seconds kExportDeadline{900};

  Router(Context context, StaticFiles& files, CorsPolicy cors, bool sandbox_pages,
         std::chrono::steady_clock::duration export_deadline = kExportDeadline);

  // Answers through `reply`, at once or, for records being committed, once they are: at
  // the end of the loop's pass, or from the store's writer thread.
  void handle(const Request& request, Reply reply);
  // Waits for the answer (for callers without an event loop); a streamed body is
  // collected into an answer built in memory.
  Response handle(const Request& request);

  // Runs `job` on a thread for long work; false when too many wait (answer busy()).
  bool run_long(std::function<void()> job);
  // Ends long work: waiting jobs are dropped, running streams are cut. Before the store goes.
  void stop_long_jobs();
  bool stopping() const;

  // Answers for requests the server refuses before they reach the router.
  static StringResponse too_large();
  // 400, 414 or 431 for a request that cannot be read.
  static StringResponse unreadable(http::status status);
  static StringResponse busy();
  // The answer for a streamed body that failed before its first piece.
  static StringResponse stream_failure(std::exception_ptr error);

 private:
  StringResponse api(const Request& request, const std::string& path, const Query& query);
  // The routes answered once a record is committed; false when `path` is not one.
  bool api_committing(const Request& request, const std::string& path, StringReply& reply);
  // The routes that take long or wait on a gateway, answered off the event loop; false
  // when `path` is not one.
  bool api_long(const Request& request, const std::string& path, StringReply& reply,
                const std::string& origin, const Reply& stream_reply);
  // Runs `handler` on one of `jobs`' threads and answers from there; busy() when too
  // many wait.
  void answer_off_loop(LongJobs& jobs, const Request& request, const StringReply& reply,
                       StringResponse (*handler)(Context&, const Request&));

  Context context_;
  StaticFiles& files_;
  CorsPolicy cors_;
  bool sandbox_pages_;
  std::chrono::steady_clock::duration export_deadline_;
  // Two: one large export or deletion never waits for another; more would only share
  // the storage's bandwidth.
  LongJobs long_jobs_{2, 16};
  // Requests that wait for a payment gateway, so that a slow gateway holds up no event
  // loop; a few at once, since each mostly waits.
  LongJobs gateway_jobs_{4, 64};
};

}  // namespace vessamo::api
