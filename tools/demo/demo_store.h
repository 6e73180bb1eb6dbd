#pragma once

// The demo estate's history store: a sqlsim script under which a simulator
// answers every read the monitor makes of its store as a collector that has
// watched the given servers for a week would have left it: checks every few
// minutes with figures that move through the day, the newest checks with
// their areas and whole stored reports, the metrics the charts, tiles and
// overview read, top queries, inventories, and the alerts those checks
// raised. Every time is counted back from `Start`, so the estate looks the
// same whenever the demo runs; the store's version is the current one, so
// nothing tries to make or upgrade its tables.

#include "demo_scripts.h"

#include "base/datetime.h"
#include "monitor/health/health_state.h"
#include "sql/sql_target.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace quillmar::demo {

// One server of the estate as the store knows it.
struct StoreServer {
    // The display name, as the project names the server.
    QString Name;
    // The target as the project has it: the store's rows are found by its
    // server key (server and database).
    sql::SqlTarget Target;
    health::ServerKind Kind = health::ServerKind::SqlServer;
    // "Windows" or "Linux" for SQL Server; ignored for the other kinds.
    QString HostPlatform = QStringLiteral("Windows");
    // When set, the collector's checks of the last `FailingHours` could not
    // reach the server and failed with this error (a refused password, a
    // server that is not listening); the earlier ones went well.
    std::optional<QString> Error;
    int FailingHours = 3;
    // The simulated server it is: its facts (build, CPUs, memory, start,
    // databases, backups, sessions) and the figures its checks give now are
    // the ones the store's week leads up to.
    std::optional<DemoKind> Simulated;
};

struct StoreOptions {
    // The moment the demo starts (UTC): the newest check is a few minutes
    // before it.
    DateTime Start;
    std::vector<StoreServer> Servers;
    // The store's own login; none: any login is taken.
    std::optional<QString> User;
    std::optional<QString> Password;
    // The store database, where logins land.
    QString Database = QStringLiteral("QuillmarHistory");
    int Days = 7;
    int MinutesBetweenChecks = 15;
    // The newest checks that keep their areas and whole reports, as many as
    // a server page lists (a read for more is answered with these).
    int ChecksListed = 200;
};

// The script (tools/sqlsim's format).
QJsonObject StoreScript(const StoreOptions& options);

struct DemoServer;

// The store of the demo estate's servers (a DemoEstate's store maker): each
// kind as it is simulated, the server that refuses the password and the
// address nothing listens on failing the collector's last checks with the
// program's own words, and the estate's login for the store.
QJsonObject EstateStoreScript(const DateTime& start, const std::vector<DemoServer>& servers);

} // namespace quillmar::demo
