/*
 * Reads out or removes the rows kept for one device id. The export is the visit with a collecting
 * visitor, so both share the same queries and the same order: device, events, decisions, consents.
 * Deletion has two parts: a batch call to repeat for one table, then a closing transaction that
 * sweeps up the rest. These functions start their own transactions, so call them with none open on
 * the connection.
 */
#include "store/device_data.hpp"

#include "store/row_decoders.hpp"
#include "store/statements.hpp"

namespace vessamo::store {

namespace {

// Collects what a visit hands over.
class Collector final : public DeviceDataVisitor {
 public:
  // Keeps a reference, so the DeviceData must outlive the collector.
  explicit Collector(DeviceData& data) : data_(data) {}
  void device(const std::optional<DeviceRecord>& device) override { data_.device = device; }
  void event(const EventRecord& event) override { data_.events.push_back(event); }
  void decision(const DecisionRecord& decision) override { data_.decisions.push_back(decision); }
  void consent(const ConsentRecord& consent) override { data_.consents.push_back(consent); }

 private:
  DeviceData& data_;
};

}  // namespace

DeviceData export_device(SqlConnection& connection, const std::string& device_id) {
  DeviceData data;
  Collector collector(data);
  visit_device(connection, device_id, collector);
  return data;
}

void visit_device(SqlConnection& connection, const std::string& device_id,
                  DeviceDataVisitor& visitor) {
  using namespace row_decoders;
  Transaction transaction(connection, TransactionKind::read);
  // An unknown id hands over an empty optional, and the visit still goes on to the other
  // categories.
  visitor.device(connection.query_one(statements::kDeviceOf, {device_id}, device_from));
  connection.query_in_pages(statements::kEventsOf, {device_id}, [&](const SqlRow& row) {
    // The decoder takes the device id from the argument, not from the row.
    visitor.event(event_from(row, device_id));
  });
  connection.query_in_pages(statements::kDecisionsOf, {device_id}, [&](const SqlRow& row) {
    visitor.decision(decision_from(row, device_id));
  });
  connection.query(statements::kConsentsOf, {device_id},
                   [&](const SqlRow& row) { visitor.consent(consent_from(row)); });
  // If the visitor throws, this is skipped and the Transaction rolls back as it goes out of scope.
  transaction.commit();
}

std::int64_t delete_batch(SqlConnection& connection, std::string_view statement,
                          const std::string& device_id) {
  // With 12,000 rows, three calls answer 5000, 5000 and 2000; with exactly 10,000, a third call
  // answers 0.
  return connection.execute_alone(TransactionKind::durable_write, statement,
                                  {device_id, kDeleteBatchRows});
}

void delete_device_record(SqlConnection& connection, const std::string& device_id,
                          DeleteCounts& counts) {
  Transaction transaction(connection, TransactionKind::durable_write);
  // Rows the device wrote while the batches ran go with its record.
  counts.events += connection.execute(statements::kDeleteEventsOf, {device_id});
  // Added, like the events, to what the batches have already counted; consents and devices below
  // are set outright.
  counts.decisions += connection.execute(statements::kDeleteDecisionsOf, {device_id});
  counts.consents = connection.execute(statements::kDeleteConsentsOf, {device_id});
  counts.devices = connection.execute(statements::kDeleteDevice, {device_id});
  transaction.commit();
}

}  // namespace vessamo::store
