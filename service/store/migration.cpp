/*
 * Brings the database schema up to the last known step, recording each step as it is applied, so a
 * repeated run does only what is still due.
 */
#include "store/migration.hpp"

#include <chrono>
#include <iterator>

#include "store/statements.hpp"

namespace vessamo::store {

void migrate(SqlConnection& connection, const schema::Types& types) {
  Transaction transaction(connection, TransactionKind::schema_change);
  // Runs on each call, even when no step is due, so the script has to tolerate its own earlier
  // run.
  connection.execute_script(schema::render(statements::kCreateSchemaSteps, types));
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const auto total = static_cast<std::int64_t>(std::size(schema::kSteps));
  // Steps count from 1 and the array from 0, so step 1 is kSteps[0]. The position is what gets
  // recorded: new steps go at the end.
  for (std::int64_t step = 1; step <= total; ++step) {
    const bool applied = connection
                             .query_one(statements::kSchemaStepApplied, {step},
                                        [](const SqlRow&) { return true; })
                             .has_value();
    if (applied) continue;
    connection.execute_script(schema::render(schema::kSteps[step - 1], types));
    connection.execute(statements::kRecordSchemaStep, {step, now_ms});
  }
  transaction.commit();
}

}  // namespace vessamo::store
