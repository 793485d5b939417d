#pragma once

#include "store/schema.hpp"
#include "store/sql_connection.hpp"

namespace vessamo::store {

// Applies the schema steps not yet applied, in order, in one transaction; `types` are the
// engine's names for the column types the steps leave open.
void migrate(SqlConnection& connection, const schema::Types& types);

}  // namespace vessamo::store
