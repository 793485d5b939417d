/*
 * Runs each store operation as work on a connection that the engine lends for that call alone:
 * with_connection goes through lend and carries the answer back out, while the streamed device
 * read goes through lend_reader. Statement text comes from statements, and row_decoders turn the
 * rows into values. Work that takes several steps is left to free functions given the same
 * connection. The class adds no fields, so the operations share only the database and whatever an
 * engine remembers.
 */
#include "store/sql_store.hpp"

#include "store/crediting.hpp"
#include "store/device_data.hpp"
#include "store/health_records.hpp"
#include "store/row_decoders.hpp"
#include "store/statements.hpp"

namespace vessamo::store {

using row_decoders::order_from;

// An exception from the touch or the insert skips the commit, so neither write is kept without the
// other.
void SqlStore::record_decision(DecisionRecord& decision) {
  with_connection([&](SqlConnection& c) {
    Transaction transaction(c, TransactionKind::write);
    touch_device(c, decision.device_id, decision.decided_at_ms);
    insert_decision(c, decision);
    transaction.commit();
  });
}

void SqlStore::record_event(EventRecord& event) {
  with_connection([&](SqlConnection& c) {
    Transaction transaction(c, TransactionKind::write);
    touch_device(c, event.device_id, event.received_at_ms);
    insert_event(c, event);
    transaction.commit();
  });
}

DeviceData SqlStore::export_device(const std::string& device_id) {
  // The store:: qualifier is needed: inside this method the plain name would find the member and
  // hide the free function.
  return with_connection([&](SqlConnection& c) { return store::export_device(c, device_id); });
}

// The visitor works while the connection is on loan, so a slow one prolongs the loan. SQLite gives
// a file database a separate read-only connection here, and calls on the main one go on meanwhile.
void SqlStore::visit_device(const std::string& device_id, DeviceDataVisitor& visitor) {
  lend_reader([&](SqlConnection& c) { store::visit_device(c, device_id, visitor); });
}

DeleteCounts SqlStore::delete_device(const std::string& device_id) {
  DeleteCounts counts;
  // Each batch borrows the connection anew, so that other calls come in between.
  const auto in_batches = [&](std::string_view statement) {
    std::int64_t total = 0;
    for (;;) {
      const auto removed =
          with_connection([&](SqlConnection& c) { return delete_batch(c, statement, device_id); });
      total += removed;
      // A batch below the limit proves nothing was left. With a limit of 500, 1200 rows go as 500,
      // 500 and 200; exactly 1000 rows need a third, empty batch to end the loop.
      if (removed < kDeleteBatchRows) return total;
    }
  };
  counts.events = in_batches(statements::kDeleteEventsBatch);
  counts.decisions = in_batches(statements::kDeleteDecisionsBatch);
  // Both steps share one loan, so no other call on that connection sees the record gone but the
  // device still remembered. The SQLite engine would otherwise skip touching a device seen within
  // the last minute.
  with_connection([&](SqlConnection& c) {
    delete_device_record(c, device_id, counts);
    forget_device(device_id);
  });
  return counts;
}

void SqlStore::insert_order(const Order& o) {
  with_connection([&](SqlConnection& c) {
    // Values bind by position, so this list must keep the order of the statement's parameters. In
    // SQLite, durable_write makes the commit survive a power loss too.
    c.execute_alone(TransactionKind::durable_write, statements::kInsertOrder,
                    {o.id, o.out_trade_no, o.provider, o.gateway, o.customer_id, o.package_code,
                     o.amount_fen, o.points, o.status, o.qr_code, o.pay_url, o.created_at_ms,
                     o.expires_at_ms, o.paid_at_ms, o.gateway_trade_no});
  });
}

void SqlStore::attach_gateway_result(const std::string& order_id, const std::string& qr_code,
                                     const std::string& pay_url) {
  with_connection([&](SqlConnection& c) {
    c.execute_alone(TransactionKind::durable_write, statements::kAttachGatewayResult,
                    {qr_code, pay_url, order_id});
  });
}

bool SqlStore::close_order(const std::string& order_id) {
  return with_connection([&](SqlConnection& c) {
    return c.execute_alone(TransactionKind::durable_write, statements::kCloseOrder, {order_id}) > 0;
  });
}

// The time goes into the statement itself, so checking and changing are one step with no earlier
// read to go stale. False means no row changed.
bool SqlStore::expire_if_due(const std::string& order_id, std::int64_t now_ms) {
  return with_connection([&](SqlConnection& c) {
    return c.execute_alone(TransactionKind::durable_write, statements::kExpireOrderIfDue,
                           {order_id, now_ms}) > 0;
  });
}

std::optional<Order> SqlStore::order_by_id(const std::string& order_id) {
  return with_connection([&](SqlConnection& c) {
    return c.query_one(statements::kOrderById, {order_id}, order_from);
  });
}

std::optional<Order> SqlStore::order_by_out_trade_no(const std::string& out_trade_no) {
  return with_connection([&](SqlConnection& c) {
    return c.query_one(statements::kOrderByOutTradeNo, {out_trade_no}, order_from);
  });
}

std::vector<Order> SqlStore::orders_of(const std::string& customer_id) {
  return with_connection([&](SqlConnection& c) {
    return c.query_all(statements::kOrdersOfCustomer, {customer_id}, order_from);
  });
}

PendingOrders SqlStore::pending_orders_of(const std::string& customer_id, std::int64_t now_ms) {
  return with_connection([&](SqlConnection& c) {
    return c
        .query_one(statements::kPendingOrdersOf, {customer_id, now_ms},
                   [](const SqlRow& row) {
                     // A null second column becomes 0: a row of (0, null) gives {0, 0}. The
                     // value_or below covers getting no row at all.
                     return PendingOrders{row.integer(0), row.is_null(1) ? 0 : row.integer(1)};
                   })
        .value_or(PendingOrders{});
  });
}

CreditResult SqlStore::credit_paid_order(const PaidNotice& notice) {
  return with_connection([&](SqlConnection& c) { return store::credit_paid_order(c, notice); });
}

// Takes its own loan, apart from credit_paid_order, so the log entry does not depend on how the
// crediting ends.
void SqlStore::log_callback(const CallbackLog& log) {
  with_connection([&](SqlConnection& c) { store::log_callback(c, log); });
}

std::vector<CallbackLog> SqlStore::callbacks_for(const std::string& out_trade_no) {
  return with_connection([&](SqlConnection& c) {
    return c.query_all(statements::kCallbacksFor, {out_trade_no}, row_decoders::callback_from);
  });
}

// A customer without a balance row reads as 0, the same as one whose balance is zero.
std::int64_t SqlStore::balance(const std::string& customer_id) {
  return with_connection([&](SqlConnection& c) {
    return c.query_one(statements::kBalanceOf, {customer_id}, row_decoders::first_integer)
        .value_or(0);
  });
}

std::vector<LedgerEntry> SqlStore::ledger_entries(const std::string& customer_id) {
  return with_connection([&](SqlConnection& c) {
    return c.query_all(statements::kLedgerEntriesOf, {customer_id},
                       row_decoders::ledger_entry_from);
  });
}

}  // namespace vessamo::store
