#pragma once

#include <string>

#include "api/handlers/context.hpp"
#include "api/http/cors.hpp"
#include "api/http/http.hpp"
#include "api/http/static_files.hpp"
#include "api/http/target.hpp"

namespace vessamo::api {

// Turns one request into one answer: the API under /api/, the sandbox pay page when the
// sandbox is on, and the files of the interface and site for everything else.
class Router {
 public:
  Router(Context context, StaticFiles& files, CorsPolicy cors, bool sandbox_pages);

  // Answers through `reply`, at once or, for records being committed, from the store's
  // writer thread.
  void handle(const Request& request, Reply reply);
  // Waits for the answer (for callers without an event loop).
  Response handle(const Request& request);

  // Answers for requests the server refuses before they reach the router.
  static StringResponse too_large();

 private:
  StringResponse api(const Request& request, const std::string& path, const Query& query);
  // The routes answered once a record is committed; false when `path` is not one.
  bool api_committing(const Request& request, const std::string& path, StringReply& reply);

  Context context_;
  StaticFiles& files_;
  CorsPolicy cors_;
  bool sandbox_pages_;
};

}  // namespace vessamo::api
