#include "monitor/inventory/inventory_service.h"

#include "base/errors.h"
#include "sql/column.h"

#include "monitor/details/detail_frame.h"
#include "monitor/health/health_rules.h"
#include "monitor/inventory/inventory_rules.h"
#include "monitor/inventory/inventory_statements.h"
#include "tds/errors.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace quillmar::inventory {

namespace Column = sql::Column;
using sql::Row;

namespace {

// Awaits a read; none when SQL Server refuses it, keeping the number of the
// first refusal in `firstError` when one is given. Other failures, and any
// failure once the read is cancelled, pass through.
template <typename T>
QCoro::Task<std::optional<T>> TryAsync(QCoro::Task<T> read, std::stop_token token, std::optional<int>* firstError) {
    try {
        co_return co_await std::move(read);
    } catch (const tds::SqlServerError& error) {
        if (token.stop_requested()) throw;
        if (firstError && !*firstError) *firstError = error.Number();
    }
    co_return std::nullopt;
}

bool IsOne(const Row& row, int ordinal) { return Column::Int(row, ordinal) == 1; }

using SystemRow = std::pair<std::optional<int>, std::optional<qint64>>;
using SqlLoginRow = std::pair<QString, bool>; // name, is sa

} // namespace

InventoryService::InventoryService(std::shared_ptr<sql::ISqlService> sql, std::function<DateTime()> utcNow)
    : sql_(std::move(sql)), utcNow_(std::move(utcNow)) {
    if (!sql_) throw ArgumentMissingError(QStringLiteral("sql"));
    if (!utcNow_) throw ArgumentMissingError(QStringLiteral("utcNow"));
}

InventoryServer InventoryService::ReadServer(const Row& row) {
    InventoryServer server;
    server.Name = Column::Text(row, 0);
    server.Version = Column::Text(row, 1);
    server.Level = Column::Text(row, 2);
    server.Update = Column::Text(row, 3);
    server.UpdateReference = Column::Text(row, 4);
    server.Edition = Column::Text(row, 5);
    server.Kind = health::HealthRules::KindOf(Column::Int(row, 6).value_or(0), IsOne(row, 10));
    server.Collation = Column::Text(row, 7);
    server.Clustered = IsOne(row, 8);
    server.AlwaysOn = IsOne(row, 9);
    const InventoryRules::ReleaseInfo release = InventoryRules::Release(server.Version, server.Kind);
    server.Release = release.Name;
    server.SupportEnds = release.SupportEnds;
    return server;
}

InventoryDatabase InventoryService::ReadDatabase(const Row& row) {
    InventoryDatabase database;
    database.Name = Column::Text(row, 0);
    database.State = Column::Text(row, 1);
    database.RecoveryModel = Column::Text(row, 2);
    database.CompatibilityLevel = Column::Int(row, 3).value_or(0);
    database.Collation = Column::Text(row, 4);
    database.DataMb = Column::Long(row, 5).value_or(0);
    database.LogMb = Column::Long(row, 6).value_or(0);
    database.Owner = Column::Text(row, 7);
    database.CreatedUtc = Column::Utc(row, 8);
    database.ReadOnly = IsOne(row, 9);
    database.AutoClose = IsOne(row, 10);
    database.AutoShrink = IsOne(row, 11);
    database.PageVerify = Column::Text(row, 12);
    database.Trustworthy = IsOne(row, 13);
    return database;
}

QCoro::Task<ServerInventory> InventoryService::ReadAsync(sql::SqlTarget target, std::stop_token token) const {
    // Copied before the first suspension, so that the read does not depend on
    // the service object.
    const std::shared_ptr<sql::ISqlService> sql = sql_;
    const std::function<DateTime()> utcNow = utcNow_;

    const std::unique_ptr<sql::ISqlSession> session = co_await sql->OpenAsync(target, token);
    // No statement of the read waits more than five seconds for a lock, and in
    // a deadlock the inventory gives way.
    co_await session->ExecuteAsync(sql::SqlCommand(sql::kLowPriorityOptions.toString()), token);

    const std::vector<InventoryServer> servers =
        co_await details::ListAsync<InventoryServer>(*session, statements::Server, &ReadServer, token);
    if (servers.empty()) throw InvalidOperationError(QStringLiteral("The server did not give its properties."));
    InventoryServer server = servers.front();

    const std::optional<std::vector<SystemRow>> system = co_await TryAsync(
        details::ListAsync<SystemRow>(*session, statements::System,
            [](const Row& row) { return SystemRow{Column::Int(row, 0), Column::Long(row, 1)}; }, token),
        token, nullptr);
    if (system && !system->empty()) std::tie(server.Cpus, server.MemoryMb) = system->front();

    const bool azureDatabase = server.Kind == health::ServerKind::AzureSqlDatabase;
    InventoryRules::MissingParts missing;
    std::optional<int> firstError;

    std::vector<InventorySetting> settings;
    if (!azureDatabase) {
        auto read = co_await TryAsync(details::ListAsync<InventorySetting>(*session, statements::Settings,
                                          [](const Row& row) {
                                              return InventorySetting{Column::Text(row, 0),
                                                                      Column::Long(row, 1).value_or(0)};
                                          },
                                          token),
                                      token, &firstError);
        if (read) settings = std::move(*read);
        missing.Settings = !read;
    }

    std::vector<InventoryDatabase> databases;
    std::optional<QString> databasesNote;
    try {
        databases = co_await details::ListAsync<InventoryDatabase>(*session, azureDatabase ? statements::CurrentDatabase : statements::AllDatabases, &ReadDatabase, token);
    } catch (const tds::SqlServerError& error) {
        if (token.stop_requested()) throw;
        databasesNote = InventoryRules::DatabasesNote(error.Number());
    }

    std::vector<InventoryLogin> logins;
    std::vector<QString> unpoliced;
    bool saEnabled = false;
    if (!azureDatabase) {
        auto members = co_await TryAsync(details::ListAsync<InventoryLogin>(*session, statements::RoleMembers,
                                             [](const Row& row) {
                                                 return InventoryLogin{Column::Text(row, 0), Column::Text(row, 1),
                                                                       Column::Text(row, 2), IsOne(row, 3)};
                                             },
                                             token),
                                         token, &firstError);
        if (members) logins = std::move(*members);
        missing.RoleMembers = !members;

        auto sqlLogins = co_await TryAsync(
            details::ListAsync<SqlLoginRow>(*session, statements::SqlLogins,
                [](const Row& row) { return SqlLoginRow{Column::Text(row, 0), IsOne(row, 1)}; }, token),
            token, &firstError);
        missing.SqlLogins = !sqlLogins;
        for (const auto& [name, isSa] : sqlLogins.value_or(std::vector<SqlLoginRow>{})) {
            if (isSa) {
                saEnabled = true;
            } else {
                unpoliced.push_back(name);
            }
        }
    }
    missing.Error = firstError.value_or(0);

    const SharedList<InventoryFinding> findings =
        InventoryRules::Findings(server, settings, databases, logins, unpoliced, saEnabled, utcNow().Date());
    const DateTime readUtc = utcNow();
    co_return ServerInventory{std::move(target),
                              readUtc,
                              std::move(server),
                              SharedList<InventorySetting>(std::move(settings)),
                              SharedList<InventoryDatabase>(std::move(databases)),
                              SharedList<InventoryLogin>(std::move(logins)),
                              SharedList<QString>(std::move(unpoliced)),
                              findings,
                              std::move(databasesNote),
                              InventoryRules::PartsNote(missing)};
}

} // namespace quillmar::inventory
