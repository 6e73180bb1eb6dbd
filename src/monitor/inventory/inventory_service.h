#pragma once

#include "base/datetime.h"
#include "sql/sql_session.h"
#include "monitor/inventory/inventory_records.h"
#include "sql/sql_service.h"
#include "sql/sql_target.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <stop_token>

namespace quillmar::inventory {

// Takes the inventory of one server on demand, on a connection of its own
// that it closes before it returns. Writes nothing and keeps nothing between
// reads; several reads may run at once.
class InventoryService {
public:
    // `utcNow` gives the time of the read and the day the rules judge by.
    explicit InventoryService(std::shared_ptr<sql::ISqlService> sql,
                              std::function<DateTime()> utcNow = [] { return DateTime::UtcNow(); });

    // Opening, the session options and the server statement are not guarded:
    // their failures reach the caller. A SQL Server error on the processors,
    // settings, role members or SQL logins leaves that part out (the last
    // three named in PartsNote); one on the databases leaves them out with
    // DatabasesNote. Failures that are not SQL Server errors, and any failure
    // once the read is cancelled, reach the caller.
    QCoro::Task<ServerInventory> ReadAsync(sql::SqlTarget target, std::stop_token token) const;

    // The server statement's row, with the release and its end of support;
    // processors and memory are none.
    static InventoryServer ReadServer(const sql::Row& row);
    // A row of either databases statement.
    static InventoryDatabase ReadDatabase(const sql::Row& row);

private:
    std::shared_ptr<sql::ISqlService> sql_;
    std::function<DateTime()> utcNow_;
};

} // namespace quillmar::inventory
