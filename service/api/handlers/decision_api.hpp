#pragma once

#include "api/handlers/context.hpp"
#include "api/http/http.hpp"

namespace vessamo::api {

// POST /api/decision; answered once the decision record is committed.
void post_decision(Context& context, const Request& request, StringReply reply);

}  // namespace vessamo::api
