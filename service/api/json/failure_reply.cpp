/*
 * Turns a failure into a reply by rethrowing it, so that the catch clauses can sort it by type.
 * Storage failures return their own 503 from inside their clause; the others are logged and fall
 * through to the common 500 at the end.
 */
#include "api/json/failure_reply.hpp"

#include <iostream>

#include "api/json/json_reply.hpp"
#include "store/store.hpp"

namespace vessamo::api {

StringResponse failure_reply(std::exception_ptr error) {
  try {
    // `error` must hold an exception, as rethrowing a null pointer is undefined.
    std::rethrow_exception(error);
  } catch (const store::StoreReplacedError&) {
    // Logged once by the store when it found out.
    return error_reply(http::status::service_unavailable, "storage_replaced",
                       "the service's database file was removed or replaced; nothing is "
                       "stored until the service is restarted");
  } catch (const store::StoreError& e) {
    std::cerr << "storage error: " << e.what() << '\n';
    return error_reply(http::status::service_unavailable, "storage_unavailable",
                       "the service cannot reach its storage; try again later");
  } catch (const std::exception& e) {
    std::cerr << "internal error: " << e.what() << '\n';
  } catch (...) {
    std::cerr << "internal error\n";
  }
  return error_reply(http::status::internal_server_error, "internal_error",
                     "the service failed to answer");
}

}  // namespace vessamo::api
