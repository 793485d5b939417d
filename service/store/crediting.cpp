/*
 * Turns a payment notice into points exactly where an order moves to paid. credit_paid_order reads
 * the order, compares gateway and amount, marks it paid, adds the ledger entry and logs the
 * callback, all in one transaction, so points and paid status are committed together. log_callback
 * writes a log row by itself, in a transaction of its own.
 */
#include "store/crediting.hpp"

#include "store/row_decoders.hpp"
#include "store/statements.hpp"

namespace vessamo::store {
namespace {

// How the callback log names an outcome.
const char* credit_outcome_name(CreditOutcome outcome) {
  switch (outcome) {
    case CreditOutcome::credited: return "credited";
    case CreditOutcome::already_paid: return "already_paid";
    case CreditOutcome::unknown_order: return "unknown_order";
    case CreditOutcome::amount_mismatch: return "amount_mismatch";
    case CreditOutcome::gateway_mismatch: return "gateway_mismatch";
  }
  return "unknown_order";
}

// The order as the credit that moved it to paid leaves it.
void mark_credited(CreditResult& result, const PaidNotice& notice) {
  // The order was read before the update, so the copy is brought in line by hand. result.order
  // must be set.
  result.outcome = CreditOutcome::credited;
  result.order->status = "paid";
  result.order->paid_at_ms = notice.received_at_ms;
  result.order->gateway_trade_no = notice.gateway_trade_no;
}

void insert_callback(SqlConnection& connection, const CallbackLog& log) {
  connection.execute(statements::kInsertCallback, {log.gateway, log.out_trade_no, log.received_at_ms,
                                                   log.verified, log.outcome, log.body_sha256});
}

}  // namespace

CreditResult credit_paid_order(SqlConnection& connection, const PaidNotice& notice) {
  Transaction transaction(connection, TransactionKind::durable_write);
  CreditResult result;
  result.order = connection.query_one(statements::kOrderByOutTradeNoForUpdate,
                                      {notice.out_trade_no}, row_decoders::order_from);
  if (!result.order) {
    result.outcome = CreditOutcome::unknown_order;
  } else if (result.order->gateway != notice.gateway) {
    result.outcome = CreditOutcome::gateway_mismatch;
  } else if (result.order->amount_fen != notice.amount_fen) {
    // An order of 1000 fen with a notice of 100 fen ends here and stays unpaid.
    result.outcome = CreditOutcome::amount_mismatch;
  } else {
    const Order& order = *result.order;
    // The changed row count decides who credits: only the call that moved the order adds points. A
    // repeated notice changes no row, becomes already_paid and leaves the ledger alone.
    const bool moved = connection.execute(statements::kMarkOrderPaid,
                                          {notice.received_at_ms, notice.gateway_trade_no,
                                           order.id}) > 0;
    if (moved) {
      connection.execute(statements::kInsertLedgerEntry,
                         {order.customer_id, "order:" + order.id, order.points, order.id,
                          notice.received_at_ms});
      mark_credited(result, notice);
    } else {
      result.outcome = CreditOutcome::already_paid;
    }
  }
  // A notice that matches no order of its gateway changes nothing and is not kept: the
  // caller counts it instead, so such requests cannot grow the log.
  if (result.outcome != CreditOutcome::credited && result.outcome != CreditOutcome::already_paid) {
    // Leaves without a commit; on these paths nothing has been written, only the order read.
    return result;
  }
  insert_callback(connection, {notice.gateway, notice.out_trade_no, notice.received_at_ms, true,
                               credit_outcome_name(result.outcome), notice.body_sha256});
  // The log row is committed with the credit, so a failure before this point leaves neither.
  transaction.commit();
  return result;
}

void log_callback(SqlConnection& connection, const CallbackLog& log) {
  Transaction transaction(connection, TransactionKind::durable_write);
  insert_callback(connection, log);
  transaction.commit();
}

}  // namespace vessamo::store
