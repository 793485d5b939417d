#include "store/device_data.hpp"

#include "store/row_decoders.hpp"
#include "store/statements.hpp"

namespace vessamo::store {

DeviceData export_device(SqlConnection& connection, const std::string& device_id) {
  using namespace row_decoders;
  Transaction transaction(connection, TransactionKind::read);
  DeviceData data;
  data.device = connection.query_one(statements::kDeviceOf, {device_id}, device_from);
  connection.query(statements::kEventsOf, {device_id}, [&](const SqlRow& row) {
    data.events.push_back(event_from(row, device_id));
  });
  connection.query(statements::kDecisionsOf, {device_id}, [&](const SqlRow& row) {
    data.decisions.push_back(decision_from(row, device_id));
  });
  data.consents = connection.query_all(statements::kConsentsOf, {device_id}, consent_from);
  transaction.commit();
  return data;
}

DeleteCounts delete_device(SqlConnection& connection, const std::string& device_id) {
  Transaction transaction(connection, TransactionKind::durable_write);
  DeleteCounts counts;
  counts.events = connection.execute(statements::kDeleteEventsOf, {device_id});
  counts.decisions = connection.execute(statements::kDeleteDecisionsOf, {device_id});
  counts.consents = connection.execute(statements::kDeleteConsentsOf, {device_id});
  counts.devices = connection.execute(statements::kDeleteDevice, {device_id});
  transaction.commit();
  return counts;
}

}  // namespace vessamo::store
