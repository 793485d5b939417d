#pragma once

#include <exception>

#include "api/http/http.hpp"

namespace vessamo::api {

// The answer for a request whose handling failed with `error`: 503 when storage is
// unreachable, 500 otherwise. The reason goes to the operator's log, never to the caller.
StringResponse failure_reply(std::exception_ptr error);

}  // namespace vessamo::api
