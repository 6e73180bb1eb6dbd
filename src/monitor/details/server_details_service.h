#pragma once

#include "base/datetime.h"
#include "sql/sql_session.h"
#include "monitor/details/detail_records.h"
#include "sql/sql_service.h"
#include "sql/sql_target.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <stop_token>

namespace quillmar::details {

// Reads one server's data-file latency, sessions and backup calendar on
// demand. Each read opens a connection of its own, closes it before it
// returns, and gives an immutable report. A failure to open reaches the
// caller; a permission refusal afterwards gives the report with nothing in
// it and a note saying what the sign-in needs; any other failure, and any
// failure once the read is cancelled, reaches the caller. Several reads may
// run at once.
class ServerDetailsService {
public:
    // `utcNow` gives the time each read begins.
    explicit ServerDetailsService(std::shared_ptr<sql::ISqlService> sql,
                                  std::function<DateTime()> utcNow = [] { return DateTime::UtcNow(); });

    // The files with their I/O since SQL Server started (the connection's own
    // database's files on Azure SQL Database), most severe first.
    QCoro::Task<FileIoReport> FileIoAsync(sql::SqlTarget target, std::stop_token token) const;

    // The user sessions connected now, blocking chains first.
    QCoro::Task<SessionsReport> SessionsAsync(sql::SqlTarget target, std::stop_token token) const;

    // The last 31 days of backups of every database from msdb's history, on
    // the server's own dates. Azure SQL Database keeps no history there: its
    // calendar has dates, no databases and a note.
    QCoro::Task<BackupCalendar> BackupCalendarAsync(sql::SqlTarget target, std::stop_token token) const;

    // A row of either file statement, and of the sessions statement.
    static FileLatency ReadFile(const sql::Row& row);
    static SessionInfo ReadSession(const sql::Row& row);

    // The notes of the reports.
    static const QString ViewServerStateNote;
    static const QString BackupHistoryNote;
    static const QString AzureDatabaseBackupsNote;
    static const QString ManagedInstanceBackupsNote;
    static const QString AmazonRdsBackupsNote;

private:
    std::shared_ptr<sql::ISqlService> sql_;
    std::function<DateTime()> utcNow_;
};

} // namespace quillmar::details
