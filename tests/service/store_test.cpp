// The store on both engines: SQLite always, PostgreSQL on the cluster the test script starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "payments/sandbox_gateway.hpp"
#include "store/sqlite/sqlite_store.hpp"
#include "support/api_harness.hpp"

namespace vessamo::test {
namespace {

// Only the device, the type and the receive time vary; the other values are fixed so that a test
// can compare what it reads back with what it sent. The payload holds non-ASCII text, so comparing
// it also checks that UTF-8 survives storage.
store::EventRecord event_for(const std::string& device, const std::string& type, std::int64_t at) {
  store::EventRecord e;
  e.device_id = device;
  e.event_type = type;
  e.work_state = "focused_working";
  e.routine_id = "stand-break";
  e.action_id = "stand_reach_001";
  e.duration_seconds = 20;
  e.occurred_at = "2026-06-16 08:05:09";
  e.payload_json = R"({"actionIndex":1,"totalActions":3,"备注":"中文"})";
  // This is the time the device's first and last seen times and the consent time are checked
  // against. `occurred_at` is the same string for all events here, so it cannot account for those
  // numbers.
  e.received_at_ms = at;
  return e;
}

// `recommended_routine_id` is left unset on purpose of the export test, which expects it to read
// back as absent and not as an empty string.
store::DecisionRecord decision_for(const std::string& device, std::int64_t at) {
  store::DecisionRecord d;
  d.device_id = device;
  d.work_state = "away";
  d.minutes_since_last_break = 5;
  d.minutes_since_stand = 80;
  d.reminder_intensity = "standard";
  d.reminders_paused = true;
  d.interrupt_policy = "pause";
  d.tone = "paused";
  d.decided_at_ms = at;
  return d;
}

// Runs each test below against the engine named by the parameter. GoogleTest builds a new fixture
// for each test, so each gets its own harness. Tests drive orders through `api_.payments` and then
// check the rows through `store()`; the fresh device ids keep their data apart as well.
class StoreTest : public ::testing::TestWithParam<std::string> {
 protected:
  ApiHarness api_{sandbox_providers(), GetParam()};
  store::Store& store() { return *api_.store; }

  // A pending sandbox order for `customer`, created through the payment service.
  store::Order new_order(const std::string& customer, const char* package = "starter") {
    // The amount is left empty because the package sets the price. The tests below expect
    // "starter" to credit 9900 points, "pro" 25000 and "team" 60000.
    const auto created = api_.payments->create_order({"wechat", package, std::nullopt, customer});
    EXPECT_TRUE(created.order.has_value());
    return *created.order;
  }

  payments::CallbackRequest signed_paid_callback(const store::Order& order) {
    // The cast is needed because `signed_callback` is reached through the sandbox type, while the
    // lookup by name hands back a more general gateway pointer. The callback is signed at the
    // harness clock's time, so a test that advances the clock first gets a later payment notice.
    const auto sandbox = std::dynamic_pointer_cast<payments::SandboxGateway>(
        api_.payments->providers().gateway_named("sandbox"));
    return sandbox->signed_callback(order, api_.clock());
  }
};

TEST_P(StoreTest, ExportHoldsEventsDecisionsConsentAndDeviceOfThatIdOnly) {
  const auto device = fresh_device_id();
  const auto other = fresh_device_id();
  // The records are named variables, not temporaries, because the store writes the assigned id
  // back into them; the check that `second.id` is greater than `first.id` depends on it.
  auto first = event_for(device, "routine_completed", 100000);
  auto second = event_for(device, "routine_snoozed", 200000);
  auto foreign = event_for(other, "routine_completed", 150000);
  auto decision = decision_for(device, 500);
  // The decision goes in first with time 500, so the device's first seen time must come from a
  // decision and its last seen time, 200000, from an event. Both kinds of record therefore have to
  // update the same device row.
  store().record_decision(decision);
  store().record_event(first);
  store().record_event(second);
  store().record_event(foreign);
  EXPECT_GT(second.id, first.id);

  const auto held = store().export_device(device);
  ASSERT_TRUE(held.device.has_value());
  EXPECT_EQ(held.device->first_seen_ms, 500);
  EXPECT_EQ(held.device->last_seen_ms, 200000);
  ASSERT_EQ(held.events.size(), 2u);
  EXPECT_EQ(held.events[0].event_type, "routine_completed");
  EXPECT_EQ(held.events[0].payload_json, first.payload_json);
  EXPECT_EQ(held.events[0].occurred_at, "2026-06-16 08:05:09");
  EXPECT_EQ(held.events[1].event_type, "routine_snoozed");
  ASSERT_EQ(held.decisions.size(), 1u);
  EXPECT_FALSE(held.decisions[0].recommended_routine_id.has_value());
  EXPECT_TRUE(held.decisions[0].reminders_paused);
  // Two events give a single consent. Its time is 100000 and not 500, which shows that the earlier
  // decision did not grant it.
  ASSERT_EQ(held.consents.size(), 1u);
  EXPECT_EQ(held.consents[0].kind, "event_sync");
  EXPECT_EQ(held.consents[0].granted_at_ms, 100000);  // the first report, not later ones
}

// The order is placed under the device id as its customer id, so a delete that matched too widely
// would also reach the order, its callback and the ledger. Three events and two decisions go in;
// the three events share one consent and all five records share one device, hence the expected
// counts 3, 2, 1 and 1.
TEST_P(StoreTest, DeleteCountsEachCategoryAndKeepsOrdersCallbacksAndLedger) {
  const auto device = fresh_device_id();
  for (int i = 0; i < 3; ++i) {
    auto e = event_for(device, "routine_completed", 1000 + i);
    store().record_event(e);
  }
  for (int i = 0; i < 2; ++i) {
    auto d = decision_for(device, 900 + i);
    store().record_decision(d);
  }
  const auto order = new_order(device);
  // Paying first matters: it creates the ledger entry and the callback row whose survival is
  // checked after the delete.
  ASSERT_EQ(api_.payments->handle_callback("sandbox", signed_paid_callback(order)).status, 200u);
  const auto untouched = fresh_device_id();
  auto kept_event = event_for(untouched, "routine_snoozed", 1000);
  store().record_event(kept_event);

  const auto counts = store().delete_device(device);
  EXPECT_EQ(counts.events, 3);
  EXPECT_EQ(counts.decisions, 2);
  EXPECT_EQ(counts.consents, 1);
  EXPECT_EQ(counts.devices, 1);

  const auto held = store().export_device(device);
  EXPECT_FALSE(held.device.has_value());
  EXPECT_TRUE(held.events.empty());
  EXPECT_TRUE(held.decisions.empty());
  EXPECT_TRUE(held.consents.empty());
  // What order fulfilment needs stays.
  ASSERT_TRUE(store().order_by_id(order.id).has_value());
  EXPECT_EQ(store().order_by_id(order.id)->status, "paid");
  EXPECT_EQ(store().balance(device), 9900);
  EXPECT_EQ(store().callbacks_for(order.out_trade_no).size(), 1u);
  // Another device's data is not touched; a second delete finds nothing.
  EXPECT_EQ(store().export_device(untouched).events.size(), 1u);
  const auto again = store().delete_device(device);
  // Counts of deleted rows are not negative, so a sum of 0 means that each of the four is 0.
  EXPECT_EQ(again.events + again.decisions + again.consents + again.devices, 0);
}

TEST_P(StoreTest, HundredConcurrentDuplicateCallbacksCreditOnce) {
  const auto device = fresh_device_id();
  const auto order = new_order(device, "pro");
  const auto callback = signed_paid_callback(order);
  constexpr int kDuplicates = 100;
  // Sized before the threads start, so each thread writes to an element of its own and no lock is
  // needed. Growing the vector inside the threads would move elements while others write to them.
  std::vector<unsigned> statuses(kDuplicates);
  std::vector<std::thread> senders;
  for (int i = 0; i < kDuplicates; ++i) {
    // `i` is captured by value because the loop goes on changing it while the threads start. The
    // signed callback is shared by reference, so all senders deliver exactly the same notice.
    senders.emplace_back([&, i] { statuses[i] = api_.payments->handle_callback("sandbox", callback).status; });
  }
  for (auto& sender : senders) sender.join();

  for (const auto status : statuses) EXPECT_EQ(status, 200u);  // repeats are acknowledged
  const auto entries = store().ledger_entries(device);
  // Of 100 deliveries, one may add points: a single entry of 25000, not 2500000 in all. The
  // balance is checked as well as the entries, so a total kept apart from the ledger could not
  // drift unnoticed.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].points, 25000);
  EXPECT_EQ(entries[0].order_id, order.id);
  EXPECT_EQ(store().balance(device), 25000);
  const auto logs = store().callbacks_for(order.out_trade_no);
  // Repeats are still logged, one row for each delivery, but under an outcome other than
  // "credited".
  ASSERT_EQ(logs.size(), static_cast<std::size_t>(kDuplicates));
  const auto credited = std::count_if(logs.begin(), logs.end(), [](const auto& l) {
    return l.outcome == "credited";
  });
  EXPECT_EQ(credited, 1);
  EXPECT_EQ(store().order_by_id(order.id)->status, "paid");
}

TEST_P(StoreTest, TwoOrdersOfOneCustomerAddUp) {
  const auto device = fresh_device_id();
  const auto a = new_order(device, "starter");
  const auto b = new_order(device, "team");
  api_.payments->handle_callback("sandbox", signed_paid_callback(a));
  api_.payments->handle_callback("sandbox", signed_paid_callback(b));
  // Each order adds its own entry, 9900 + 60000 = 69900 points. A customer who never ordered reads
  // as 0, not as an error.
  EXPECT_EQ(store().balance(device), 9900 + 60000);
  EXPECT_EQ(store().balance(fresh_device_id()), 0);
}

TEST_P(StoreTest, PendingOrderExpiresOnlyOnceItsTimeHasPassed) {
  const auto order = new_order(fresh_device_id());
  // One millisecond before the due time the call must refuse and leave the order pending.
  EXPECT_FALSE(store().expire_if_due(order.id, order.expires_at_ms - 1));
  EXPECT_EQ(api_.payments->order_by_id(order.id)->status, "pending");
  // Thirty minutes is the whole lifetime of an order, so this lands on the due time itself, which
  // already counts as expired. The test does not call `expire_if_due` again; reading the order
  // through the payment service has to report the new status.
  api_.clock.advance_ms(30 * 60 * 1000);
  EXPECT_EQ(api_.payments->order_by_id(order.id)->status, "expired");
  EXPECT_EQ(api_.payments->order_by_out_trade_no(order.out_trade_no)->status, "expired");
  EXPECT_EQ(api_.payments->sandbox_pay(order.out_trade_no), payments::SandboxPayOutcome::expired);
  // A paid order is never expired.
  const auto paid = new_order(fresh_device_id());
  api_.payments->handle_callback("sandbox", signed_paid_callback(paid));
  // An hour is twice the order's lifetime, so only the paid status can keep this order from
  // expiring.
  api_.clock.advance_ms(60 * 60 * 1000);
  EXPECT_EQ(api_.payments->order_by_id(paid.id)->status, "paid");
}

TEST_P(StoreTest, PaymentThatArrivesAfterExpiryIsStillCredited) {
  // The payer's money moved: losing it would be worse than a late credit.
  const auto device = fresh_device_id();
  const auto order = new_order(device);
  api_.clock.advance_ms(31 * 60 * 1000);
  // This read also makes sure that the order has left the pending state before the notice arrives.
  // The callback must therefore take it from "expired" to "paid", not from "pending".
  ASSERT_EQ(api_.payments->order_by_id(order.id)->status, "expired");
  EXPECT_EQ(api_.payments->handle_callback("sandbox", signed_paid_callback(order)).status, 200u);
  EXPECT_EQ(api_.payments->order_by_id(order.id)->status, "paid");
  EXPECT_EQ(store().balance(device), 9900);
}

TEST_P(StoreTest, CallbacksForAnotherAmountGatewayOrOrderCreditNothing) {
  const auto device = fresh_device_id();
  const auto order = new_order(device);
  // Calls the store directly, past the payment service and its signature check, so that the
  // store's own comparison of amount, gateway and order number is what refuses. Each call below
  // departs from the order in just one of these.
  const auto base = [&](std::int64_t amount, const std::string& gateway, const std::string& number) {
    return store().credit_paid_order({gateway, number, "T1", amount, api_.clock(), "digest"});
  };
  EXPECT_EQ(base(100, "sandbox", order.out_trade_no).outcome, store::CreditOutcome::amount_mismatch);
  EXPECT_EQ(base(9900, "wechat_v3", order.out_trade_no).outcome,
            store::CreditOutcome::gateway_mismatch);
  EXPECT_EQ(base(9900, "sandbox", "vessamo_WX_unknown").outcome,
            store::CreditOutcome::unknown_order);
  EXPECT_EQ(store().balance(device), 0);
  // A refusal must not use the order up: it stays pending and could still be paid by a correct
  // notice.
  EXPECT_EQ(store().order_by_id(order.id)->status, "pending");
  // Refused notices leave no trace in the store: they are counted by the caller.
  EXPECT_TRUE(store().callbacks_for(order.out_trade_no).empty());
  EXPECT_TRUE(store().callbacks_for("vessamo_WX_unknown").empty());
}

TEST_P(StoreTest, OrderKeepsEveryFieldThroughTheRoundTrip) {
  const auto device = fresh_device_id();
  // An order without a package, priced by the amount in yuan. It covers the path where the price
  // and the points come from the number given and `package_code` stays empty.
  const auto created =
      api_.payments->create_order({"alipay", std::nullopt, 19.9, device});
  ASSERT_TRUE(created.order);
  const auto by_number = store().order_by_out_trade_no(created.order->out_trade_no);
  ASSERT_TRUE(by_number);
  EXPECT_EQ(by_number->id, created.order->id);
  EXPECT_EQ(by_number->provider, "alipay");
  EXPECT_EQ(by_number->gateway, "sandbox");
  EXPECT_EQ(by_number->customer_id, device);
  EXPECT_FALSE(by_number->package_code.has_value());
  // 19.9 has no exact binary form, and 19.9 * 100 in double arithmetic is 1989.9999999999998.
  // Cutting that off would store 1989, so the conversion has to round to reach 1990.
  EXPECT_EQ(by_number->amount_fen, 1990);
  EXPECT_EQ(by_number->points, 1990);
  EXPECT_EQ(by_number->qr_code, created.order->qr_code);
  EXPECT_FALSE(by_number->qr_code.empty());
  // The lifetime is 30 * 60 * 1000 = 1800000 ms, counted from the creation time stored in the same
  // row.
  EXPECT_EQ(by_number->expires_at_ms, by_number->created_at_ms + 30 * 60 * 1000);
  EXPECT_FALSE(by_number->paid_at_ms.has_value());
  // An unknown id gives an empty result, not an exception.
  EXPECT_FALSE(store().order_by_id("ord_none").has_value());
  const auto listed = store().orders_of(device);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, created.order->id);
}

TEST_P(StoreTest, QueuedRecordsGetTheirIdsAndLastSeenNeverMovesBack) {
  const auto device = fresh_device_id();
  // The names refer to the receive times, not to the order of sending: 300000 is sent first, then
  // 100000, then 200000. The records are held by shared pointers, so they stay alive until the
  // store has written them and filled in their ids, which are read below.
  auto late = std::make_shared<store::EventRecord>(event_for(device, "routine_completed", 300000));
  auto early = std::make_shared<store::DecisionRecord>(decision_for(device, 100000));
  auto delayed = std::make_shared<store::EventRecord>(event_for(device, "routine_snoozed", 200000));
  std::promise<void> all_done;
  // Must equal the number of sends below. The counters are atomic because the answers need not
  // arrive on this thread.
  std::atomic<int> waiting = 3;
  std::atomic<int> failures = 0;
  const auto done = [&](std::exception_ptr error) {
    // A failure is counted before the answer is taken off `waiting`. Whoever brings that to 0 thus
    // releases the test with `failures` already complete.
    if (error) ++failures;
    if (--waiting == 0) all_done.set_value();
  };
  store().record_event_then(late, done);
  store().record_decision_then(early, done);
  store().record_event_then(delayed, done);
  // The callback refers to locals of this test, so the test must not go on, or return, before the
  // last answer has come.
  all_done.get_future().wait();
  EXPECT_EQ(failures, 0);

  const auto held = store().export_device(device);
  ASSERT_EQ(held.events.size(), 2u);
  // Events come back in the order they were sent, although the second one carries the earlier
  // time.
  EXPECT_EQ(held.events[0].id, late->id);
  EXPECT_EQ(held.events[1].id, delayed->id);
  ASSERT_EQ(held.decisions.size(), 1u);
  EXPECT_EQ(held.decisions[0].id, early->id);
  // Reports that arrive out of order leave the latest time standing.
  ASSERT_TRUE(held.device.has_value());
  // The decision at 100000 does not pull the first seen time back: it belongs to the record that
  // arrived first, not to the smallest time. The last seen time is the largest so far, max(300000,
  // 100000, 200000) = 300000.
  EXPECT_EQ(held.device->first_seen_ms, 300000);
  EXPECT_EQ(held.device->last_seen_ms, 300000);
  // The same rule through the direct call, which has to behave as the queued one does.
  auto older = event_for(device, "routine_completed", 250000);
  store().record_event(older);
  EXPECT_EQ(store().export_device(device).device->last_seen_ms, 300000);
}

TEST_P(StoreTest, CallbackLogKeepsEveryFieldVerifiedOrNot) {
  const auto device = fresh_device_id();
  const auto order = new_order(device);
  // Logs an unverified notice for the order. It must leave the order payable, since the credit
  // that follows succeeds.
  store().log_callback({"sandbox", order.out_trade_no, 1000, false, "signature_refused", "d1"});
  // Crediting writes its own log row, marked as verified; that is why two rows are found although
  // `log_callback` is called once. The 2000 passed here comes back as the order's paid time and
  // the ledger entry's creation time.
  const auto credit =
      store().credit_paid_order({"sandbox", order.out_trade_no, "T9", 9900, 2000, "d2"});
  EXPECT_EQ(credit.outcome, store::CreditOutcome::credited);

  const auto logs = store().callbacks_for(order.out_trade_no);
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].gateway, "sandbox");
  EXPECT_EQ(logs[0].out_trade_no, order.out_trade_no);
  EXPECT_EQ(logs[0].received_at_ms, 1000);
  EXPECT_FALSE(logs[0].verified);
  EXPECT_EQ(logs[0].outcome, "signature_refused");
  EXPECT_EQ(logs[0].body_sha256, "d1");
  EXPECT_TRUE(logs[1].verified);
  EXPECT_EQ(logs[1].outcome, "credited");
  EXPECT_EQ(logs[1].body_sha256, "d2");
  // What crediting wrote reads back as it answered.
  const auto paid = store().order_by_id(order.id);
  ASSERT_TRUE(paid);
  EXPECT_EQ(paid->status, "paid");
  EXPECT_EQ(paid->package_code, "starter");
  EXPECT_EQ(paid->paid_at_ms, 2000);
  EXPECT_EQ(paid->gateway_trade_no, "T9");
  const auto entries = store().ledger_entries(device);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].customer_id, device);
  // The key is made from the order id alone, so crediting the same order twice would lead to the
  // same key.
  EXPECT_EQ(entries[0].entry_key, "order:" + order.id);
  EXPECT_EQ(entries[0].created_at_ms, 2000);
}

TEST_P(StoreTest, OnlyAPendingOrderCloses) {
  const auto order = new_order(fresh_device_id());
  EXPECT_TRUE(store().close_order(order.id));
  EXPECT_EQ(store().order_by_id(order.id)->status, "closed");
  EXPECT_FALSE(store().close_order(order.id));
  // The time given is past the due time, so it is the closed status alone that makes this return
  // false.
  EXPECT_FALSE(store().expire_if_due(order.id, order.expires_at_ms + 1));
  EXPECT_EQ(store().order_by_id(order.id)->status, "closed");
  // An order that does not exist answers like one that cannot be closed: false, without an
  // exception.
  EXPECT_FALSE(store().close_order("ord_none"));
}

// The log's restart count, from its header; 0 before it exists.
std::uint32_t log_restarts(const std::filesystem::path& log) {
  std::ifstream in(log, std::ios::binary);
  // In SQLite's log header, bytes 12 to 15 hold the checkpoint sequence number, which goes up when
  // the log starts over. The first 16 bytes are therefore enough.
  unsigned char header[16] = {};
  // A log that is absent or shorter than 16 bytes fails this read and counts as 0.
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return 0;
  // The number is stored with its highest byte first: bytes 0, 0, 1, 2 give 1 * 256 + 2 = 258.
  // Each byte is widened before the shift, because shifting a plain int by 24 could reach its sign
  // bit.
  return (std::uint32_t{header[12]} << 24) | (std::uint32_t{header[13]} << 16) |
         (std::uint32_t{header[14]} << 8) | std::uint32_t{header[15]};
}

// The log is copied into the database beside the writer; it must still start over while
// writes go on, well before the writer's last resort at 16000 pages, and nothing committed
// may be lost on the way.
TEST(SqliteLogTest, StartsOverWhileCommitsGoOnAndKeepsEveryRecord) {
  TempDir dir;
  const auto file = dir.path() / "log.sqlite3";
  // SQLite keeps the write-ahead log beside the database, under the same name with "-wal" added.
  const auto log = file.string() + "-wal";
  const auto device = fresh_device_id();
  int written = 0;
  std::uint32_t restarts = 0;
  std::uintmax_t largest_log = 0;
  {
    // The store lives in this inner scope so that it is closed before the file is opened again
    // below.
    store::SqliteStore store(file.string());
    // The header's count need not start at 0, so restarts are measured from what it shows before
    // the first write of the loop.
    const auto first = log_restarts(log);
    // One commit each, a few pages of log each, until the log has started over twice.
    for (; written < 40000 && restarts < 2; ++written) {
      // Waiting for the answer before the next send keeps records from being gathered into one
      // batch, and makes it fine for the callback to refer to this local promise.
      std::promise<std::exception_ptr> committed;
      store.record_event_then(
          std::make_shared<store::EventRecord>(event_for(device, "routine_completed", 1000 + written)),
          [&](std::exception_ptr error) { committed.set_value(error); });
      ASSERT_EQ(committed.get_future().get(), nullptr);
      std::error_code ignored;
      // The size is read after each commit to catch the peak, since the log may be reused later.
      // If the size cannot be read, `file_size` returns the largest value of its type, which would
      // fail the limit below instead of passing quietly.
      largest_log = std::max(largest_log, std::filesystem::file_size(log, ignored));
      restarts = log_restarts(log) - first;
    }
  }
  // The loop also ends after 40000 commits, so reaching this line does not prove that the log
  // started over; this check does.
  EXPECT_GE(restarts, 2u);
  // 16000 pages of 4096 bytes are 65536000 bytes.
  EXPECT_LT(largest_log, 16000u * 4096u);
  store::SqliteStore reopened(file.string());
  // `written` goes up once after each acknowledged commit, so it is the exact number of events the
  // file must hold.
  EXPECT_EQ(reopened.export_device(device).events.size(), static_cast<std::size_t>(written));
}

// The ids of `records` (stored records, or pointers to records that were sent), in order.
template <typename Records>
std::vector<std::int64_t> sorted_ids(const Records& records) {
  std::vector<std::int64_t> ids;
  for (const auto& record : records) {
    // Decided at compile time for each element type: if `record->id` is valid the element is a
    // pointer, otherwise it is a record. One helper thus serves both sides of a comparison.
    if constexpr (requires { record->id; }) {
      ids.push_back(record->id);
    } else {
      ids.push_back(record.id);
    }
  }
  // Records are sent and read back in different orders, so both sides are sorted before they are
  // compared.
  std::ranges::sort(ids);
  return ids;
}

// Clients as the service sees them: some send one record and wait for its answer, some
// send bursts, one writes outside the queue; the writer gathers batches among them. Every
// record answered as stored must be in the file once it is reopened, under its id.
TEST(SqliteWriterTest, EveryAcknowledgedRecordFromManyThreadsSurvivesReopening) {
  TempDir dir;
  const auto file = dir.path() / "hammer.sqlite3";
  constexpr int kThreads = 8;
  constexpr int kPerThread = 400;
  std::vector<std::string> devices;
  for (int t = 0; t < kThreads; ++t) devices.push_back(fresh_device_id());
  // Per device: the ids of events and of decisions the store acknowledged.
  std::vector<std::vector<std::int64_t>> event_ids(kThreads), decision_ids(kThreads);
  std::atomic<int> failures = 0;
  {
    store::SqliteStore store(file.string());
    std::vector<std::thread> clients;
    for (int t = 0; t < kThreads; ++t) {
      clients.emplace_back([&, t] {
        // Clients with an odd number send in bursts, those with an even number wait after each
        // queued record.
        const bool bursts = t % 2 == 1;
        std::vector<std::shared_ptr<store::EventRecord>> events;
        std::vector<std::shared_ptr<store::DecisionRecord>> decisions;
        std::vector<std::future<std::exception_ptr>> answers;
        const auto answered = [&](auto record, auto send) {
          // The callback shares ownership of the promise, because in a burst this function returns
          // long before the answer comes.
          auto promise = std::make_shared<std::promise<std::exception_ptr>>();
          answers.push_back(promise->get_future());
          send(record, [promise](std::exception_ptr error) { promise->set_value(error); });
          // A burst client waits only when its answer count reaches a multiple of 32, and then
          // just for the newest answer. The others are collected after the loop.
          if (!bursts || answers.size() % 32 == 0) answers.back().wait();
        };
        for (int i = 0; i < kPerThread; ++i) {
          const std::int64_t at = 1000 + i;
          // Client 0 writes directly for i = 0, 4, ..., 396, which is 100 of its 400 records. Of
          // the other 300, the 100 whose number divides by 3 are decisions and 200 are events.
          if (t == 0 && i % 4 == 0) {
            // Written at once on this thread, between the queued ones.
            auto event = event_for(devices[t], "routine_completed", at);
            store.record_event(event);
            event_ids[t].push_back(event.id);
          } else if (i % 3 == 0) {
            decisions.push_back(std::make_shared<store::DecisionRecord>(decision_for(devices[t], at)));
            answered(decisions.back(), [&](auto record, auto done) {
              store.record_decision_then(record, std::move(done));
            });
          } else {
            events.push_back(std::make_shared<store::EventRecord>(event_for(devices[t], "routine_completed", at)));
            answered(events.back(), [&](auto record, auto done) {
              store.record_event_then(record, std::move(done));
            });
          }
        }
        // Collect all answers before reading any id: a record's id is taken only once the store
        // has answered for it.
        for (auto& answer : answers) {
          if (answer.get()) ++failures;
        }
        for (const auto& event : events) event_ids[t].push_back(event->id);
        for (const auto& decision : decisions) decision_ids[t].push_back(decision->id);
      });
    }
    for (auto& client : clients) client.join();
  }
  EXPECT_EQ(failures, 0);

  store::SqliteStore reopened(file.string());
  for (int t = 0; t < kThreads; ++t) {
    const auto held = reopened.export_device(devices[t]);
    const auto stored_events = sorted_ids(held.events);
    const auto stored_decisions = sorted_ids(held.decisions);
    // Client 0's list mixes ids from direct calls, added at once, with ids of queued records,
    // added at the end, so it is not in order yet.
    std::ranges::sort(event_ids[t]);
    std::ranges::sort(decision_ids[t]);
    EXPECT_EQ(stored_events, event_ids[t]) << "events of client " << t;
    EXPECT_EQ(stored_decisions, decision_ids[t]) << "decisions of client " << t;
    // Matching lists alone could both be short; the total of 400 shows that no record went missing
    // on either side.
    EXPECT_EQ(stored_events.size() + stored_decisions.size(), static_cast<std::size_t>(kPerThread));
  }
}

// An event loop on a thread of its own that commits the records sent on it, as the
// service's lone loop does. Stops once `release()` and its work are done.
class CommittingLoop {
 public:
  // The thread starts while the members are being set up and uses `loop_` and `idle_` at once,
  // which works because `thread_` is declared after them.
  explicit CommittingLoop(store::Store& store)
      : store_(store), thread_([this] {
          // Gives the store a way to put its own tasks on this loop. It is called on the loop's
          // thread before any handler runs, so the first record sent from a handler already finds
          // it in place.
          store_.commit_here([this](std::function<void()> task) {
            boost::asio::post(loop_, std::move(task));
          });
          loop_.run();
          // Runs on the same thread, after the loop has finished its last handler. The store must
          // therefore outlive this object.
          store_.stop_committing_here();
        }) {}
  ~CommittingLoop() {
    // Without the release the work guard would keep `run()` going and the join would wait forever.
    release();
    thread_.join();
  }
  CommittingLoop(const CommittingLoop&) = delete;
  CommittingLoop& operator=(const CommittingLoop&) = delete;

  template <typename Task>
  void post(Task task) {
    boost::asio::post(loop_, std::move(task));
  }
  bool on_loop() { return loop_.get_executor().running_in_this_thread(); }
  void release() {
    // The guard is dropped by a handler, so handlers queued earlier run first. A second release is
    // harmless, as resetting an empty guard does nothing.
    boost::asio::post(loop_, [this] { idle_.reset(); });
  }

 private:
  store::Store& store_;
  boost::asio::io_context loop_{1};
  // Keeps `run()` from returning while nothing is queued, for instance before the first task is
  // posted.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> idle_ =
      boost::asio::make_work_guard(loop_);
  std::thread thread_;
};

// Many clients of one loop, each sending its next record once the last is answered (as
// keep-alive connections do), while one thread writes outside the loop and another through
// the writer thread, both taking the connection now and then, so that a pass may find it
// busy and go to the writer. The records of one pass are answered together, after all of
// them were read; every record answered as stored is in the file once it is reopened.
TEST(SqliteWriterTest, EveryRecordTheLoopAcknowledgedSurvivesReopening) {
  TempDir dir;
  const auto file = dir.path() / "loop.sqlite3";
  constexpr int kClients = 48;
  constexpr int kPerClient = 120;
  constexpr int kOutside = 300;
  std::vector<std::string> devices;
  // Two more devices than clients: index 48 belongs to the thread that writes directly, index 49
  // to the one that uses the queue.
  for (int c = 0; c < kClients + 2; ++c) devices.push_back(fresh_device_id());
  std::vector<std::vector<std::shared_ptr<store::EventRecord>>> events(kClients);
  std::vector<std::vector<std::shared_ptr<store::DecisionRecord>>> decisions(kClients);
  std::vector<std::int64_t> outside_ids, queued_ids;
  std::atomic<int> failures = 0;
  std::atomic<int> first_sent = 0;
  std::atomic<int> first_answered_early = 0;  // first answers that came before every client had sent
  std::atomic<int> first_answered_off_loop = 0;
  {
    store::SqliteStore store(file.string());
    std::promise<void> all_answered;
    std::promise<void> first_pass_answered;
    // A plain int is enough because `send` runs only on the loop. `first_answers` is atomic since
    // an answer may come on the writer thread.
    int clients_done = 0;
    std::atomic<int> first_answers = 0;
    {
      // Declared inside the store's scope so that the loop's thread has been joined before the
      // store is destroyed.
      CommittingLoop loop(store);
      // Sends client c's record i; on the loop.
      std::function<void(int, int)> send = [&](int c, int i) {
        // Record 120 is never sent: arriving here means that all of this client's records, 0 to
        // 119, have been answered.
        if (i == kPerClient) {
          if (++clients_done == kClients) all_answered.set_value();
          return;
        }
        if (i == 0) ++first_sent;
        auto done = [&, c, i](std::exception_ptr error) {
          if (error) ++failures;
          if (i == 0) {
            // If fewer than 48 clients have sent by the time of a first answer, the store answered
            // in the middle of the pass.
            if (first_sent != kClients) ++first_answered_early;
            if (!loop.on_loop()) ++first_answered_off_loop;
            if (++first_answers == kClients) first_pass_answered.set_value();
          }
          // Answers the writer thread gives come back to the loop, as the service's do.
          if (!loop.on_loop()) return loop.post([&send, c, i] { send(c, i + 1); });
          send(c, i + 1);
        };
        const std::int64_t at = 1000 + i;
        // Of 120 records, the 40 whose number divides by 3 are decisions and the other 80 are
        // events.
        if (i % 3 == 0) {
          decisions[c].push_back(std::make_shared<store::DecisionRecord>(decision_for(devices[c], at)));
          store.record_decision_then(decisions[c].back(), std::move(done));
        } else {
          events[c].push_back(
              std::make_shared<store::EventRecord>(event_for(devices[c], "routine_completed", at)));
          store.record_event_then(events[c].back(), std::move(done));
        }
      };
      // Every client's first record is read in the same pass: all are ready on the loop
      // before the first of them runs.
      loop.post([&] {
        // The posts are made from inside a handler. The single loop thread is busy with that
        // handler, so none of the 48 can start until all are queued; posted from the test's
        // thread, the first could run too soon.
        for (int c = 0; c < kClients; ++c) loop.post([&send, c] { send(c, 0); });
      });
      // The competing writers start only after the first pass is answered. Until then nothing else
      // takes the connection, which is what allows the test to demand that this pass be committed
      // on the loop.
      first_pass_answered.get_future().wait();
      std::thread outside([&] {
        for (int i = 0; i < kOutside; ++i) {
          auto event = event_for(devices[kClients], "routine_completed", 1000 + i);
          store.record_event(event);
          outside_ids.push_back(event.id);
        }
      });
      std::thread queued([&] {
        for (int i = 0; i < kOutside; ++i) {
          auto event = std::make_shared<store::EventRecord>(
              event_for(devices[kClients + 1], "routine_completed", 1000 + i));
          std::promise<std::exception_ptr> answer;
          store.record_event_then(event, [&](std::exception_ptr error) { answer.set_value(error); });
          if (answer.get_future().get()) ++failures;
          queued_ids.push_back(event->id);
        }
      });
      // The handlers refer to locals of this scope, so it must not end before the last client is
      // done. The two id lists may be read once their threads are joined.
      all_answered.get_future().wait();
      outside.join();
      queued.join();
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(first_answered_early, 0) << "a record was answered before its pass was read whole";
  EXPECT_EQ(first_answered_off_loop, 0) << "an uncontended pass was not committed on the loop";

  store::SqliteStore reopened(file.string());
  for (int c = 0; c < kClients; ++c) {
    const auto held = reopened.export_device(devices[c]);
    EXPECT_EQ(sorted_ids(held.events), sorted_ids(events[c])) << "events of client " << c;
    EXPECT_EQ(sorted_ids(held.decisions), sorted_ids(decisions[c])) << "decisions of client " << c;
    EXPECT_EQ(held.events.size() + held.decisions.size(), static_cast<std::size_t>(kPerClient));
  }
  std::ranges::sort(outside_ids);
  std::ranges::sort(queued_ids);
  EXPECT_EQ(sorted_ids(reopened.export_device(devices[kClients]).events), outside_ids);
  EXPECT_EQ(sorted_ids(reopened.export_device(devices[kClients + 1]).events), queued_ids);
}

// A pass whose commit fails (here: the file was removed under the store) is answered with
// the error, every record of it; none is answered as stored.
TEST(SqliteWriterTest, AFailedCommitOfALoopsPassAnswersEveryRecordWithTheError) {
  TempDir dir;
  const auto file = dir.path() / "gone.sqlite3";
  const auto device = fresh_device_id();
  constexpr int kInPass = 12;
  store::SqliteStore store(file.string());
  CommittingLoop loop(store);
  const auto send_pass = [&](int count) {
    auto answers = std::make_shared<std::vector<std::exception_ptr>>();
    std::promise<std::vector<std::exception_ptr>> all;
    // One handler sends all the records, so they belong to the same pass. The answers are copied
    // out to the waiting thread when the last of them is in.
    loop.post([&, answers] {
      for (int i = 0; i < count; ++i) {
        auto event = std::make_shared<store::EventRecord>(event_for(device, "routine_completed", 1000 + i));
        store.record_event_then(event, [&, answers, count](std::exception_ptr error) {
          answers->push_back(error);
          if (static_cast<int>(answers->size()) == count) all.set_value(*answers);
        });
      }
    });
    return all.get_future().get();
  };
  // Shows that the loop commits normally first, so the errors below come from the removal.
  for (const auto& error : send_pass(1)) EXPECT_EQ(error, nullptr);
  // On POSIX systems removing a file only takes its name away; an open handle still works, and
  // writes through it would seem to succeed. The store has to notice the loss itself.
  std::filesystem::remove(file);
  const auto answers = send_pass(kInPass);
  ASSERT_EQ(answers.size(), static_cast<std::size_t>(kInPass));
  for (const auto& error : answers) {
    // Must stop the test on a null pointer, because rethrowing a null exception pointer is
    // undefined.
    ASSERT_NE(error, nullptr) << "a record was answered as stored in a file that is gone";
    EXPECT_THROW(std::rethrow_exception(error), store::StoreReplacedError);
  }
}

// Each engine name also becomes part of the test names, so GoogleTest needs it to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engines, StoreTest, ::testing::ValuesIn(store_engines()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace vessamo::test
