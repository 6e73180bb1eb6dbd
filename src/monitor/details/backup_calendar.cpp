#include "base/errors.h"
#include "base/format.h"
#include "sql/column.h"

#include "monitor/details/detail_frame.h"
#include "monitor/details/detail_rules.h"
#include "monitor/details/detail_statements.h"
#include "monitor/details/server_details_service.h"
#include "tds/errors.h"
#include "tds/rpc.h"

#include <utility>
#include <vector>

namespace quillmar::details {

namespace Column = sql::Column;
using sql::Row;
using health::ServerKind;

namespace {

DateTime CalendarDate(const DateTime& value) { return value.Date().WithKind(DateTimeKind::Unspecified); }

} // namespace

QCoro::Task<BackupCalendar> ServerDetailsService::BackupCalendarAsync(sql::SqlTarget target,
                                                                      std::stop_token token) const {
    const std::shared_ptr<sql::ISqlService> sql = sql_;
    const DateTime readUtc = utcNow_();
    const std::unique_ptr<sql::ISqlSession> session = co_await sql->OpenAsync(std::move(target), token);
    DateTime from = DateTime::MinValue;
    DateTime to = DateTime::MinValue;
    try {
        const ServerKind kind = co_await KindAsync(*session, token);
        const std::optional<sql::SqlValue> today =
            co_await ScalarAsync(*session, statements::ServerDate, token);
        const std::optional<DateTime> serverDate = today ? Column::Utc(*today) : std::nullopt;
        if (!serverDate) throw InvalidOperationError(QStringLiteral("The server did not give its date."));
        to = CalendarDate(*serverDate);
        from = to.AddDays(-30);
        if (kind == ServerKind::AzureSqlDatabase)
            co_return BackupCalendar{readUtc, from, to, {}, AzureDatabaseBackupsNote};

        const std::vector<DetailRules::NamedDatabase> databases = co_await ListAsync<DetailRules::NamedDatabase>(*session, statements::BackupDatabases,
            [](const Row& row) { return DetailRules::NamedDatabase{Column::Text(row, 0), Column::Text(row, 1)}; },
            token);
        // Made before the co_await: GCC 12 mishandles temporaries built inside one.
        QList<sql::SqlParameter> fromDay{sql::SqlParameter::Date(
            statements::BackupDaysFrom.toString(), tds::SqlDate{static_cast<int32_t>(from.Ticks() / TimeSpan::TicksPerDay)})};
        const std::vector<DetailRules::NamedDay> days = co_await ListAsync<DetailRules::NamedDay>(*session, statements::BackupDays,
            [](const Row& row) {
                // A row without a date falls outside every window.
                const DateTime date = Column::Utc(row, 1).value_or(DateTime::MinValue);
                return DetailRules::NamedDay{
                    Column::Text(row, 0),
                    BackupDay{CalendarDate(date), Column::Int(row, 2).value_or(0), Column::Int(row, 3).value_or(0),
                              Column::Int(row, 4).value_or(0), format::Round(Column::Double(row, 5).value_or(0), 1)}};
            },
            token, std::move(fromDay));
        const std::vector<DetailRules::LastBackups> last = co_await ListAsync<DetailRules::LastBackups>(*session, statements::LastBackups,
            [](const Row& row) {
                return DetailRules::LastBackups{Column::Text(row, 0), Column::Int(row, 1), Column::Int(row, 2)};
            },
            token);

        std::optional<QString> note;
        if (kind == ServerKind::AzureSqlManagedInstance) note = ManagedInstanceBackupsNote;
        if (kind == ServerKind::AmazonRds) note = AmazonRdsBackupsNote;
        co_return BackupCalendar{readUtc, from, to,
                                 SharedList<DatabaseBackups>(DetailRules::Calendar(databases, days, last, from, to)),
                                 note};
    } catch (const tds::SqlServerError& error) {
        if (!IsPermission(error, token)) throw;
    }
    co_return BackupCalendar{readUtc, from, to, {}, BackupHistoryNote};
}

} // namespace quillmar::details
