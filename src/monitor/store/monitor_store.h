#pragma once

#include "monitor/health/health_report.h"
#include "monitor/health/monitor_text.h"
#include "monitor/queries/top_query.h"
#include "monitor/store/alert_records.h"
#include "monitor/store/store_records.h"
#include "monitor/store/store_schema.h"
#include "monitor/store/store_statements.h"
#include "sql/sql_service.h"
#include "sql/sql_target.h"
#include "sql/column.h"
#include "sql/sql_session.h"
#include "tds/errors.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <vector>

namespace quillmar::store {

// What EnsureAsync found and did.
struct StoreStatus {
    // The store's version after the call.
    int Version = 0;
    // The store had no schema before the call.
    bool Created = false;
    // The store had a version from 0 to 3 before the call.
    bool Upgraded = false;

    bool operator==(const StoreStatus&) const = default;
    static constexpr QStringView TypeName = u"StoreStatus";
    static constexpr auto Fields() {
        return std::tuple{Member(u"Version", &StoreStatus::Version), Member(u"Created", &StoreStatus::Created),
                          Member(u"Upgraded", &StoreStatus::Upgraded)};
    }
    QString ToString() const { return TextOf(*this); }
};

// The one way to a history store: one database, reached through the SQL
// service with the store's own sign-in. It holds no connection and no state;
// every operation opens its own connection and closes it before it ends, so
// calls may run at the same time. The SQL service must outlive the calls.
class MonitorStore {
public:
    static constexpr int kCurrentVersion = schema::kCurrentVersion;
    static constexpr int kCommandTimeoutSeconds = 60;
    // Upgrades of one store are serialized between processes by this
    // application lock, held by the upgrade's transaction.
    static constexpr QStringView kLockResource = u"quillmar.store";
    static constexpr int kLockTimeoutMs = 60000;

    MonitorStore(std::shared_ptr<sql::ISqlService> sql, sql::SqlTarget target);

    const sql::SqlTarget& Target() const { return target_; }

    // The server key of a target, as the store's rows and the projects use it.
    static QString KeyOf(const sql::SqlTarget& target);
    // The statements of versions 1 to 4 (step n at index n - 1).
    static const std::array<QStringList, schema::kCurrentVersion>& Steps() { return schema::Steps(); }

    // Makes the database when it is missing, then creates or upgrades the
    // schema to the current version in one transaction under the application
    // lock. A failed upgrade leaves schema and version as they were.
    QCoro::Task<StoreStatus> EnsureAsync(std::stop_token token);
    // EnsureAsync when the store may need it, looked at once per store and run
    // of the program: a store whose database is missing (4060) or whose
    // version is below the current one is brought up to date; one already
    // current costs one version read. None when nothing had to be done.
    QCoro::Task<std::optional<StoreStatus>> EnsureCurrentAsync(std::stop_token token);
    // Runs a read of the store as its refresh does: when the read finds the
    // store's tables missing (IsNotMade), the store is no longer taken for
    // current, EnsureAsync makes or upgrades it and the read runs once more;
    // a failure of either then passes on (a read that still finds a table
    // missing leaves the store not current), as does any other failure of
    // the first read. EnsureAsync itself, never EnsureCurrentAsync: a store found
    // current earlier in the run may have lost its tables since. Nothing is
    // cancelled; `read` (called once or twice) gives the read's task.
    template <typename Read>
    auto ReadMakingAsync(Read read) -> std::invoke_result_t<Read&>;
    // A read's failure over SQL Server error 208: the store's tables (or one
    // of them) do not exist.
    static bool IsNotMade(const std::exception_ptr& failure);
    // This store is taken for current no longer: the next EnsureCurrentAsync
    // looks at it again.
    void ForgetCurrent() const;
    // Creates the store database through "master" when opening it fails with
    // SQL Server error 4060; refuses on Azure SQL Database, whose databases
    // are made in its portal.
    QCoro::Task<void> MakeDatabaseAsync(std::stop_token token) const;
    // An open connection to the store database; the caller closes it. A SQL
    // Server error becomes a MonitorException naming the store; other
    // failures (a missing password, no sign-in) pass unchanged.
    QCoro::Task<std::unique_ptr<sql::ISqlSession>> OpenAsync(std::stop_token token) const;

    // ------------------------------------------------------------ reads
    // Each opens its own connection, runs one statement inside the store's
    // error wrapper and closes the connection, whatever happens. Times are
    // UTC and go to SQL Server unchanged; both bounds of a window count.

    // Every server the collector has recorded, by display name (the server
    // name where there is none), then database.
    QCoro::Task<SharedList<StoredServer>> ServersAsync(std::stop_token token) const;
    // The newest `most` (at least 1) checks of the target's server within
    // [from, to], newest first, each with its areas in area order.
    QCoro::Task<SharedList<CheckSummary>> HistoryAsync(sql::SqlTarget target, DateTime from, DateTime to, int most,
                                                       std::stop_token token) const;
    // One metric of the target's server in time order. A null name is sent
    // as NULL and finds nothing.
    QCoro::Task<MetricSeries> MetricAsync(sql::SqlTarget target, QString name, DateTime from, DateTime to,
                                          std::stop_token token) const;
    // One series per requested name (trimmed, blanks and repeats dropped),
    // empty where nothing was stored; no names: an empty map, no connection.
    QCoro::Task<MetricMap> MetricsAsync(sql::SqlTarget target, QStringList names, DateTime from, DateTime to,
                                        std::stop_token token) const;
    // The series of the window `days` days earlier, moved forward by as much.
    // A shift beyond the range of dates raises ArgumentOutOfRangeError
    // before anything is read.
    QCoro::Task<MetricMap> BaselineAsync(sql::SqlTarget target, QStringList names, DateTime from, DateTime to,
                                         int days, std::stop_token token) const;
    // The series of every stored server with a point in the window, by
    // server key.
    QCoro::Task<EstateMetrics> EstateMetricsAsync(QStringList names, DateTime from, DateTime to,
                                                  std::stop_token token) const;
    // The `most` (at least 1) costliest queries of the target's server over
    // the window, totals summed over its checks; `perRun` orders by the
    // average per execution (executions themselves are never averaged).
    QCoro::Task<SharedList<queries::TopQuery>> TopQueriesAsync(sql::SqlTarget target, DateTime from, DateTime to,
                                                               queries::TopQueryOrder order, int most,
                                                               std::stop_token token, bool perRun = false) const;
    // The stored report of a check; none when the store no longer keeps it.
    // A document that cannot be read fails as Unpack does.
    QCoro::Task<std::optional<health::HealthReport>> ReportAsync(qint64 checkId, std::stop_token token) const;
    // The latest inventory of every server, by name then server key. One
    // document that cannot be read fails the whole read, naming its server
    // (the JSON literal null fails with InventoryNullText).
    QCoro::Task<SharedList<StoredInventory>> InventoriesAsync(std::stop_token token) const;
    // The alerts not yet resolved, oldest fired first.
    QCoro::Task<SharedList<AlertState>> OpenAlertsAsync(std::stop_token token) const;
    // The alerts fired since `from` and every open one, newest fired first,
    // at most `most` (at least 1).
    QCoro::Task<SharedList<AlertState>> AlertsAsync(DateTime from, int most, std::stop_token token) const;

    // An alert from a row of the alert statements, its columns found by name.
    static AlertState AlertFrom(const sql::Row& row);
    // The text of a stored document.
    static QString Decompress(QByteArrayView blob);
    // The report of a stored check. A document that is the JSON literal null
    // fails with ReportNullText; the decoder's own errors pass unwrapped.
    static health::HealthReport Unpack(QByteArrayView blob);

    // The statements of the reads (store_statements.h has them with their
    // columns).
    static QString ServersStatement();
    static QString HistoryStatement();
    static QString MetricStatement();
    static QString MetricsStatement(qsizetype names);
    static QString EstateMetricsStatement(qsizetype names);
    static QString TopQueriesStatement(queries::TopQueryOrder order, bool perRun);
    static QString ReportStatement();
    static QString InventoriesStatement();
    static QString OpenAlertsStatement();
    static QString AlertsStatement();
    // The names a metric read sends: trimmed, without blanks and repeats.
    static QStringList CleanNames(const QStringList& names);

    static QString ReportNullText();
    static QString InventoryNullText();
    static QString InventoryDamagedText(const QString& name, const QString& problem);

    // A command with the store's time-out and the parameters in order. A
    // command on a connection inside a transaction runs in it. With the
    // shape of the statement's first result, its columns are checked before
    // any row is read (sql::CheckColumns).
    static sql::SqlCommand Command(QString text, QList<sql::SqlParameter> parameters = {});
    static sql::SqlCommand Command(const sql::ResultShape& shape, QString text,
                                   QList<sql::SqlParameter> parameters = {});
    static QCoro::Task<void> ExecuteAsync(sql::ISqlSession& connection, QString text,
                                          QList<sql::SqlParameter> parameters, std::stop_token token);
    // The first column of the first row as T: T's default for no row or a
    // database NULL (none for an optional), numbers and texts converted in
    // the invariant culture. A result whose columns are not the shape's
    // raises sql::ResultShapeError.
    template <typename T>
    static QCoro::Task<T> ScalarAsync(sql::ISqlSession& connection, sql::ResultShape shape, QString text,
                                      QList<sql::SqlParameter> parameters, std::stop_token token);
    // One value per row, made by `read` from the row, in the server's order;
    // the columns checked against the shape first.
    template <typename T, typename Read>
    static QCoro::Task<std::vector<T>> ListAsync(sql::ISqlSession& connection, sql::ResultShape shape, QString text,
                                                 QList<sql::SqlParameter> parameters, Read read, std::stop_token token);
    // Awaits a read of the store and turns its SQL Server errors into the
    // store's messages: 208 as a store not made yet, any other naming `verb`
    // ("read the servers"), both with the error as inner error. Other
    // failures pass unchanged, among them the sql::ResultShapeError of a
    // store whose tables answer with other columns than the statement
    // declares: its message names the statement and the column.
    template <typename T>
    QCoro::Task<T> StoreCallAsync(QCoro::Task<T> read, QString verb) const;

    // Whether a server name is one of Azure SQL Database, with or without a
    // "tcp:" prefix and a port.
    static bool IsAzureSqlDatabase(const QString& server);
    // The DNS suffixes of Azure SQL Database servers, public and national
    // clouds.
    static const QStringList& AzureDatabaseSuffixes();

    // The statement that reads the version: NULL without a version table, 0
    // for a version table without rows.
    static QString VersionStatement();
    // Takes the application lock and gives sp_getapplock's result.
    static QString LockStatement();
    static constexpr QStringView kSetVersionStatement = u"UPDATE quillmar.StoreVersion SET Version = @version";
    // Creates the trimmed database name unless it exists.
    static QString CreateDatabaseStatement(const QString& trimmedName);

    // The user-facing texts; database and server as the target has them.
    static QString OpenFailedText(const QString& database, const QString& server, const QString& error);
    static QString NotMadeText(const QString& database);
    static QString ReadFailedText(const QString& verb, const QString& error);
    static QString AzureMissingText(const QString& database, const QString& server);
    static QString BadNameText(const QString& database);
    static QString MakeFailedText(const QString& database, const QString& server, const QString& error);
    static QString NewerText(const QString& database, int version);
    static QString UpgradeFailedText(const QString& database, const QString& error);
    static QString LockRefusedText(const QString& database, int result);

private:
    static QCoro::Task<std::optional<sql::SqlValue>> RawScalarAsync(sql::ISqlSession& connection,
                                                                    sql::ResultShape shape, QString text,
                                                                    QList<sql::SqlParameter> parameters,
                                                                    std::stop_token token);
    // Called inside the handler of `error`, which becomes the inner error.
    [[noreturn]] void FailRead(const tds::SqlServerError& error, const QString& verb) const;
    // Opens, reads the rows inside the error wrapper with `verb`, closes.
    template <typename T, typename Read>
    QCoro::Task<std::vector<T>> ReadRowsAsync(QString verb, sql::ResultShape shape, QString text,
                                              QList<sql::SqlParameter> parameters, Read read,
                                              std::stop_token token) const;
    // The upgrade inside its transaction.
    QCoro::Task<StoreStatus> UpgradeAsync(sql::ISqlSession& connection, std::stop_token token) const;

    std::shared_ptr<sql::ISqlService> sql_;
    sql::SqlTarget target_;
};

template <typename T, typename Read>
QCoro::Task<std::vector<T>> MonitorStore::ReadRowsAsync(QString verb, sql::ResultShape shape, QString text,
                                                        QList<sql::SqlParameter> parameters, Read read,
                                                        std::stop_token token) const {
    const std::unique_ptr<sql::ISqlSession> connection = co_await OpenAsync(token);
    co_return co_await StoreCallAsync(
        ListAsync<T>(*connection, shape, std::move(text), std::move(parameters), std::move(read), token),
        std::move(verb));
}

namespace detail {
template <typename T>
T ScalarAs(const std::optional<sql::SqlValue>& value) {
    if (!value) return T{};
    if constexpr (std::is_same_v<T, std::optional<int>>) {
        return sql::Column::Int(*value);
    } else if constexpr (std::is_same_v<T, std::optional<qint64>>) {
        return sql::Column::Long(*value);
    } else if constexpr (std::is_same_v<T, std::optional<double>>) {
        return sql::Column::Double(*value);
    } else if constexpr (std::is_same_v<T, QString>) {
        return sql::Column::Text(*value);
    } else {
        static_assert(std::is_same_v<T, std::optional<QByteArray>>, "a scalar type the store reads");
        if (const auto* bytes = std::get_if<QByteArray>(&*value)) return *bytes;
        return std::nullopt;
    }
}
} // namespace detail

template <typename T>
QCoro::Task<T> MonitorStore::ScalarAsync(sql::ISqlSession& connection, sql::ResultShape shape, QString text,
                                         QList<sql::SqlParameter> parameters, std::stop_token token) {
    co_return detail::ScalarAs<T>(
        co_await RawScalarAsync(connection, shape, std::move(text), std::move(parameters), std::move(token)));
}

template <typename T, typename Read>
QCoro::Task<std::vector<T>> MonitorStore::ListAsync(sql::ISqlSession& connection, sql::ResultShape shape,
                                                    QString text, QList<sql::SqlParameter> parameters, Read read,
                                                    std::stop_token token) {
    co_return co_await sql::ListAsync<T>(connection, Command(shape, std::move(text), std::move(parameters)),
                                         std::move(read), std::move(token));
}

template <typename Read>
auto MonitorStore::ReadMakingAsync(Read read) -> std::invoke_result_t<Read&> {
    std::exception_ptr failure;
    try {
        co_return co_await read();
    } catch (const health::MonitorException&) {
        failure = std::current_exception();
    }
    if (!IsNotMade(failure)) std::rethrow_exception(failure);
    ForgetCurrent();
    co_await EnsureAsync({});
    try {
        co_return co_await read();
    } catch (const health::MonitorException&) {
        // Made, yet still missing a table: not current after all.
        if (IsNotMade(std::current_exception())) ForgetCurrent();
        throw;
    }
}

template <typename T>
QCoro::Task<T> MonitorStore::StoreCallAsync(QCoro::Task<T> read, QString verb) const {
    try {
        co_return co_await std::move(read);
    } catch (const tds::SqlServerError& error) {
        FailRead(error, verb);
    }
}

} // namespace quillmar::store
