#pragma once

#include "store/sql_connection.hpp"
#include "store/store.hpp"

// What a payment callback writes: the exactly-once credit of a paid order, and the log of
// every callback.
namespace vessamo::store {

// In one durable transaction: the conditional move to paid, the order's single ledger entry
// (its key is unique) and the callback's log line. A repeated notice changes nothing but
// its log line; a notice that matches no order of its gateway writes nothing at all.
CreditResult credit_paid_order(SqlConnection& connection, const PaidNotice& notice);
// For callbacks that never reach crediting.
void log_callback(SqlConnection& connection, const CallbackLog& log);

}  // namespace vessamo::store
