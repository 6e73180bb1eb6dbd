#pragma once

#include "sql/sql_target.h"

#include <QString>

namespace quillmar::store {

// The key that matches a server across projects, the history store and the
// views: the trimmed server name and the trimmed database name, each in
// invariant lower case, joined by "|". Sign-in, user name and certificate
// trust play no part.
QString KeyOf(const sql::SqlTarget& target);

} // namespace quillmar::store
