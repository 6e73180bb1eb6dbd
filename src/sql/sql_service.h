#pragma once

#include "sql/sql_target.h"
#include "sql/sql_session.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <stop_token>

namespace quillmar::sql {

// Opens SQL Server sessions for targets.
class ISqlService {
public:
    virtual ~ISqlService() = default;

    // An open session with the target's database, signed in as the target
    // says. The caller owns it; destroying it closes it. On failure nothing
    // stays open.
    virtual QCoro::Task<std::unique_ptr<ISqlSession>> OpenAsync(SqlTarget target, std::stop_token token) = 0;
};

} // namespace quillmar::sql
