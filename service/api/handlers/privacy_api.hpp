#pragma once

#include <chrono>

#include "api/handlers/context.hpp"
#include "api/http/http.hpp"

namespace vessamo::api {

// POST /api/privacy/export: a refusal, or the export streamed from one snapshot within
// `deadline`.
Response post_privacy_export(Context& context, const Request& request,
                             std::chrono::steady_clock::duration deadline);
// POST /api/privacy/delete; takes long for a large device: run it off the event loops.
StringResponse post_privacy_delete(Context& context, const Request& request);

}  // namespace vessamo::api
