#pragma once

#include "sql/sql_target.h"
#include "tds/connection.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <stop_token>

namespace quillmar::sql {

// Opens SQL Server connections for targets.
class ISqlService {
public:
    virtual ~ISqlService() = default;

    // An open connection to the target's database, signed in as the target
    // says. The caller owns it and closes it; on failure nothing stays open.
    virtual QCoro::Task<std::unique_ptr<tds::Connection>> OpenAsync(SqlTarget target, std::stop_token token) = 0;
};

} // namespace quillmar::sql
