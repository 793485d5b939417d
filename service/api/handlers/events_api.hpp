#pragma once

#include "api/handlers/context.hpp"
#include "api/http/http.hpp"

namespace vessamo::api {

// POST /api/events; answered once the event is committed.
void post_event(Context& context, const Request& request, StringReply reply);

}  // namespace vessamo::api
