#pragma once

#include "api/handlers/context.hpp"
#include "api/http/http.hpp"

namespace vessamo::api {

// POST /api/privacy/export
StringResponse post_privacy_export(Context& context, const Request& request);
// POST /api/privacy/delete
StringResponse post_privacy_delete(Context& context, const Request& request);

}  // namespace vessamo::api
