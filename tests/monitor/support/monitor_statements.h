#pragma once

// Every statement the monitor sends, with the columns it declares: fixed
// texts as they are, and each text made from parts in every form, its parts
// filled as the readers fill them.

#include "sql/sql_session.h"

#include <vector>

namespace quillmar::test {

std::vector<sql::StatementText> MonitorStatements();

} // namespace quillmar::test
