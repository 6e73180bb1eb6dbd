#include "monitor/store/monitor_store.h"

#include "sql/sql_errors.h"
#include "sql/sql_service_impl.h"
#include "base/record.h"
#include "monitor/store/server_key.h"

#include <QSet>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

namespace quillmar::store {
namespace {

// SQL Server cannot open the database a connection names.
constexpr int kCannotOpenDatabase = 4060;
// An object a statement names does not exist.
constexpr int kInvalidObjectName = 208;
// The longest name SQL Server gives a database.
constexpr int kMaxDatabaseName = 128;

QString WithoutValues(const tds::SqlServerError& error) { return sql::MessageWithoutValues(error); }

bool IsMissingDatabase(const std::exception_ptr& inner) {
    if (!inner) return false;
    try {
        std::rethrow_exception(inner);
    } catch (const tds::SqlServerError& error) {
        return error.Number() == kCannotOpenDatabase;
    } catch (...) {
        return false;
    }
}

// The stores found at the current version in this run of the program.
struct CurrentStores {
    std::mutex lock;
    QSet<QString> keys;

    bool Contains(const QString& key) {
        const std::scoped_lock guard(lock);
        return keys.contains(key);
    }
    void Add(const QString& key) {
        const std::scoped_lock guard(lock);
        keys.insert(key);
    }
    void Remove(const QString& key) {
        const std::scoped_lock guard(lock);
        keys.remove(key);
    }
};

// The store's target with only the database replaced by "master".
sql::SqlTarget MasterOf(const sql::SqlTarget& target) {
    sql::SqlTarget master = target;
    master.Database = QStringLiteral("master");
    return master;
}

QList<sql::SqlParameter> NameParameter(const QString& name) {
    return {sql::SqlParameter::NVarChar(QStringLiteral("@Name"), kMaxDatabaseName, name)};
}

QList<sql::SqlParameter> VersionParameter(int version) {
    return {sql::SqlParameter::Int(QStringLiteral("@version"), version)};
}

CurrentStores& Current() {
    static CurrentStores stores;
    return stores;
}

QString VersionVerb() { return QStringLiteral("read the store's version"); }

} // namespace

MonitorStore::MonitorStore(std::shared_ptr<sql::ISqlService> sql, sql::SqlTarget target)
    : sql_(std::move(sql)), target_(std::move(target)) {}

QString MonitorStore::KeyOf(const sql::SqlTarget& target) { return store::KeyOf(target); }

// ---------------------------------------------------------------- statements

QString MonitorStore::VersionStatement() { return statements::Version.Text(); }

QString MonitorStore::LockStatement() {
    // The result tells whether the lock was granted (0 or 1) or not (below
    // 0); an upgrade never goes on without it.
    return QStringLiteral("DECLARE @lock int;\r\n"
                          "EXEC @lock = sp_getapplock @Resource = N'%1', @LockMode = 'Exclusive', "
                          "@LockOwner = 'Transaction', @LockTimeout = %2;\r\n"
                          "SELECT @lock;")
        .arg(kLockResource)
        .arg(kLockTimeoutMs);
}

QString MonitorStore::CreateDatabaseStatement(const QString& trimmedName) {
    return QStringLiteral("IF DB_ID(@Name) IS NULL CREATE DATABASE [") + trimmedName + QStringLiteral("];");
}

// ---------------------------------------------------------------- texts

QString MonitorStore::OpenFailedText(const QString& database, const QString& server, const QString& error) {
    return QStringLiteral("Could not open the history store, ") + database + QStringLiteral(" on ") + server +
           QStringLiteral(": ") + error;
}

QString MonitorStore::NotMadeText(const QString& database) {
    return QStringLiteral("The history store in ") + database + QStringLiteral(" has not been made yet.");
}

QString MonitorStore::ReadFailedText(const QString& verb, const QString& error) {
    return QStringLiteral("Could not ") + verb + QStringLiteral(" in the history store: ") + error;
}

QString MonitorStore::AzureMissingText(const QString& database, const QString& server) {
    return QStringLiteral("The history store, ") + database + QStringLiteral(" on ") + server +
           QStringLiteral(", is not there. Make the database in the Azure portal first, then run again.");
}

QString MonitorStore::BadNameText(const QString& database) {
    return QStringLiteral("The history store's database name, ") + database + QStringLiteral(", can not be used.");
}

QString MonitorStore::MakeFailedText(const QString& database, const QString& server, const QString& error) {
    return QStringLiteral("Could not make the history store, ") + database + QStringLiteral(" on ") + server +
           QStringLiteral(": ") + error + QStringLiteral(" Make the database first, then run again.");
}

QString MonitorStore::NewerText(const QString& database, int version) {
    return QStringLiteral("The history store in ") + database +
           QStringLiteral(" was made by a newer Quillmar (version ") + QString::number(version) +
           QStringLiteral("). Update Quillmar to use it.");
}

QString MonitorStore::UpgradeFailedText(const QString& database, const QString& error) {
    return QStringLiteral("Could not make the history store in ") + database + QStringLiteral(": ") + error +
           QStringLiteral(" The sign-in needs to be able to create a schema and tables there, as db_owner can.");
}

QString MonitorStore::LockRefusedText(const QString& database, int result) {
    const QString start = QStringLiteral("Could not make the history store in ") + database + QStringLiteral(": ");
    if (result == -1)
        return start + QStringLiteral("another upgrade held its lock for %1 seconds. Run again when it has finished.")
                           .arg(kLockTimeoutMs / 1000);
    return start + QStringLiteral("its upgrade lock was refused (sp_getapplock gave %1). Run again.").arg(result);
}

// ---------------------------------------------------------------- Azure

const QStringList& MonitorStore::AzureDatabaseSuffixes() {
    static const QStringList suffixes{
        QStringLiteral(".database.windows.net"),
        QStringLiteral(".database.chinacloudapi.cn"),
        QStringLiteral(".database.usgovcloudapi.net"),
        QStringLiteral(".database.cloudapi.de"),
    };
    return suffixes;
}

bool MonitorStore::IsAzureSqlDatabase(const QString& server) {
    QString host = server.trimmed();
    if (host.startsWith(QStringLiteral("tcp:"), Qt::CaseInsensitive)) host = host.mid(4).trimmed();
    if (const qsizetype comma = host.indexOf(u','); comma >= 0) host = host.left(comma).trimmed();
    if (host.endsWith(u'.')) host.chop(1);
    return std::any_of(AzureDatabaseSuffixes().begin(), AzureDatabaseSuffixes().end(),
                       [&host](const QString& suffix) { return host.endsWith(suffix, Qt::CaseInsensitive); });
}

// ---------------------------------------------------------------- commands

sql::SqlCommand MonitorStore::Command(QString text, QList<sql::SqlParameter> parameters) {
    return sql::SqlCommand(std::move(text), std::move(parameters), std::chrono::seconds(kCommandTimeoutSeconds));
}

sql::SqlCommand MonitorStore::Command(const sql::ResultShape& shape, QString text,
                                      QList<sql::SqlParameter> parameters) {
    return sql::SqlCommand(shape, std::move(text), std::move(parameters),
                           std::chrono::seconds(kCommandTimeoutSeconds));
}

QCoro::Task<void> MonitorStore::ExecuteAsync(sql::ISqlSession& connection, QString text,
                                             QList<sql::SqlParameter> parameters, std::stop_token token) {
    co_await connection.ExecuteAsync(Command(std::move(text), std::move(parameters)), token);
}

QCoro::Task<std::optional<sql::SqlValue>> MonitorStore::RawScalarAsync(sql::ISqlSession& connection,
                                                                       sql::ResultShape shape, QString text,
                                                                       QList<sql::SqlParameter> parameters,
                                                                       std::stop_token token) {
    co_return co_await connection.ScalarAsync(Command(shape, std::move(text), std::move(parameters)), token);
}

void MonitorStore::FailRead(const tds::SqlServerError& error, const QString& verb) const {
    if (error.Number() == kInvalidObjectName) throw health::MonitorException(NotMadeText(target_.Database), std::current_exception());
    throw health::MonitorException(ReadFailedText(verb, WithoutValues(error)), std::current_exception());
}

// ---------------------------------------------------------------- opening

QCoro::Task<std::unique_ptr<sql::ISqlSession>> MonitorStore::OpenAsync(std::stop_token token) const {
    try {
        co_return co_await sql_->OpenAsync(target_, token);
    } catch (const tds::SqlServerError& error) {
        throw health::MonitorException(OpenFailedText(target_.Database, target_.Server, WithoutValues(error)),
                                       std::current_exception());
    }
}

QCoro::Task<void> MonitorStore::MakeDatabaseAsync(std::stop_token token) const {
    int openError = 0;
    try {
        std::unique_ptr<sql::ISqlSession> connection = co_await sql_->OpenAsync(target_, token);
        connection->Close();
        co_return;
    } catch (const tds::SqlServerError& error) {
        openError = error.Number();
    }
    // Any other refusal is reported by the open that follows.
    if (openError != kCannotOpenDatabase) co_return;
    if (IsAzureSqlDatabase(target_.Server))
        throw health::MonitorException(AzureMissingText(target_.Database, target_.Server));
    const QString name = target_.Database.trimmed();
    if (name.isEmpty() || name.contains(u']') || name.size() > kMaxDatabaseName)
        throw health::MonitorException(BadNameText(target_.Database));

    try {
        const std::unique_ptr<sql::ISqlSession> connection = co_await sql_->OpenAsync(MasterOf(target_), token);
        co_await ExecuteAsync(*connection, CreateDatabaseStatement(name), NameParameter(name), token);
        // Connections pooled while the database was missing are not used
        // again, here or by any other service of the process.
        sql::SqlService::ClearAllPools();
    } catch (const tds::SqlServerError& error) {
        throw health::MonitorException(
            MakeFailedText(target_.Database, target_.Server, WithoutValues(error)), std::current_exception());
    }
}

// ---------------------------------------------------------------- upgrade

QCoro::Task<StoreStatus> MonitorStore::UpgradeAsync(sql::ISqlSession& connection, std::stop_token token) const {
    const std::optional<int> lock =
        co_await ScalarAsync<std::optional<int>>(connection, statements::LockShape, LockStatement(), {}, token);
    if (!lock || *lock < 0) throw health::MonitorException(LockRefusedText(target_.Database, lock.value_or(-999)));

    const int version =
        (co_await ScalarAsync<std::optional<int>>(connection, statements::Version.Shape(), VersionStatement(), {},
                                                  token))
            .value_or(-1);
    if (version > kCurrentVersion) throw health::MonitorException(NewerText(target_.Database, version));

    for (int step = std::max(version, 0); step < kCurrentVersion; ++step) {
        const QStringList texts = step == 0 && version == 0 ? schema::StepOneCompleting() : Steps()[step];
        for (const QString& text : texts) co_await ExecuteAsync(connection, text, {}, token);
    }
    co_await ExecuteAsync(connection, kSetVersionStatement.toString(), VersionParameter(kCurrentVersion), token);
    co_await connection.CommitAsync(token);
    co_return StoreStatus{kCurrentVersion, version < 0, version >= 0 && version < kCurrentVersion};
}

QCoro::Task<StoreStatus> MonitorStore::EnsureAsync(std::stop_token token) {
    co_await MakeDatabaseAsync(token);
    const std::unique_ptr<sql::ISqlSession> connection = co_await OpenAsync(token);
    co_await (*connection).BeginTransactionAsync(token);

    std::exception_ptr failure;
    std::optional<StoreStatus> status;
    try {
        status = co_await UpgradeAsync(*connection, token);
    } catch (const tds::SqlServerError& error) {
        failure = std::make_exception_ptr(health::MonitorException(
            UpgradeFailedText(target_.Database, WithoutValues(error)), std::current_exception()));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Nothing of a failed upgrade stays; the rollback's own failure
        // (a connection already lost) changes nothing of that.
        try {
            if ((*connection).IsOpen() && (*connection).InTransaction()) co_await (*connection).RollbackAsync({});
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    Current().Add(KeyOf(target_));
    co_return *status;
}

bool MonitorStore::IsNotMade(const std::exception_ptr& failure) {
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const health::MonitorException& error) {
        if (!error.Inner()) return false;
        try {
            std::rethrow_exception(error.Inner());
        } catch (const tds::SqlServerError& inner) {
            return inner.Number() == kInvalidObjectName;
        } catch (...) {
            return false;
        }
    } catch (...) {
        return false;
    }
}

void MonitorStore::ForgetCurrent() const { Current().Remove(KeyOf(target_)); }

QCoro::Task<std::optional<StoreStatus>> MonitorStore::EnsureCurrentAsync(std::stop_token token) {
    const QString key = KeyOf(target_);
    if (Current().Contains(key)) co_return std::nullopt;
    bool needed = false;
    try {
        const std::unique_ptr<sql::ISqlSession> connection = co_await OpenAsync(token);
        const std::optional<int> version = co_await StoreCallAsync(
            ScalarAsync<std::optional<int>>(*connection, statements::Version.Shape(), VersionStatement(), {}, token),
            VersionVerb());
        needed = version != kCurrentVersion;
    } catch (const health::MonitorException& error) {
        if (!IsMissingDatabase(error.Inner())) throw;
        needed = true;
    }
    if (!needed) {
        Current().Add(key);
        co_return std::nullopt;
    }
    co_return co_await EnsureAsync(token);
}

} // namespace quillmar::store
