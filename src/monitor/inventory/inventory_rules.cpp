#include "monitor/inventory/inventory_rules.h"

#include "base/format.h"
#include "monitor/health/health_rules.h"

#include <QStringList>

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

namespace quillmar::inventory::InventoryRules {

namespace {

using health::HealthState;
using health::ServerKind;

struct ReleaseRow {
    int Major;
    const char16_t* Name;
    std::optional<DateTime> SupportEnds;
};

const std::map<int, ReleaseRow>& ReleaseTable() {
    static const std::map<int, ReleaseRow> table = [] {
        const auto day = [](int y, int m, int d) { return std::optional<DateTime>(DateTime::FromParts(y, m, d)); };
        const ReleaseRow rows[] = {
            {9, u"SQL Server 2005", day(2016, 4, 12)},  {10, u"SQL Server 2008", day(2019, 7, 9)},
            {11, u"SQL Server 2012", day(2022, 7, 12)}, {12, u"SQL Server 2014", day(2024, 7, 9)},
            {13, u"SQL Server 2016", day(2026, 7, 14)}, {14, u"SQL Server 2017", day(2027, 10, 12)},
            {15, u"SQL Server 2019", day(2030, 1, 8)},  {16, u"SQL Server 2022", day(2033, 1, 11)},
            {17, u"SQL Server 2025", std::nullopt},
        };
        std::map<int, ReleaseRow> byMajor;
        for (const ReleaseRow& row : rows) byMajor.emplace(row.Major, row);
        return byMajor;
    }();
    return table;
}

// A decimal 32-bit integer with white space around it and an optional sign.
std::optional<int> ParseInt(QStringView text) {
    text = text.trimmed();
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty()) return std::nullopt;
    qint64 value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        if (value > qint64(std::numeric_limits<int>::max()) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(value);
}

// The major version: the number before the first dot (the whole text when
// there is no dot); none when it does not parse.
std::optional<int> MajorVersion(QStringView version) {
    const qsizetype dot = version.indexOf(u'.');
    return ParseInt(dot < 0 ? version : version.left(dot));
}

// The compatibility level that matches a build; 0 when unknown.
int CompatibilityLevel(QStringView version) {
    const std::optional<int> major = MajorVersion(version);
    return major && *major >= 9 ? *major * 10 : 0;
}

bool IsSystem(const QString& name) {
    return name == "master" || name == "model" || name == "msdb" || name == "tempdb";
}

QString InventoryDay(const DateTime& day) { return day.ToString(u"yyyy-MM-dd"); }

class FindingList {
public:
    void Add(HealthState state, QString subject, QString message) {
        items_.push_back({state, std::move(subject), std::move(message)});
    }
    std::vector<InventoryFinding> Sorted() && {
        std::stable_sort(items_.begin(), items_.end(), [](const InventoryFinding& a, const InventoryFinding& b) {
            return health::HealthRules::Severity(a.State) > health::HealthRules::Severity(b.State);
        });
        return std::move(items_);
    }

private:
    std::vector<InventoryFinding> items_;
};

void SupportRule(const InventoryServer& server, DateTime today, FindingList& findings) {
    if (!server.SupportEnds) return;
    const DateTime ends = server.SupportEnds->Date();
    const bool rds = server.Kind == ServerKind::AmazonRds;
    if (today >= ends) {
        findings.Add(HealthState::Critical, server.Release,
                     server.Release + " left extended support on " + InventoryDay(ends) +
                         ", so it gets no security updates. " +
                         (rds ? "Upgrade the DB instance to an engine version still supported."
                              : "Move to a release still supported."));
    } else if (ends <= today.AddDays(180)) {
        findings.Add(HealthState::Warning, server.Release,
                     server.Release + " leaves extended support on " + InventoryDay(ends) + ". " +
                         (rds ? "Plan the DB instance's upgrade to a later engine version."
                              : "Plan the move to a later release."));
    }
}

struct IgnoreCaseLess {
    bool operator()(const QString& a, const QString& b) const { return format::CompareOrdinalIgnoreCase(a, b) < 0; }
};
using SettingMap = std::map<QString, qint64, IgnoreCaseLess>;

void SettingRules(const InventoryServer& server, const SettingMap& settings, FindingList& findings) {
    const bool rds = server.Kind == ServerKind::AmazonRds;
    const QString suffix = rds ? QStringLiteral(" Change it in the DB parameter group.") : QString();
    const auto value = [&settings](const QString& name) -> std::optional<qint64> {
        const auto found = settings.find(name);
        if (found == settings.end()) return std::nullopt;
        return found->second;
    };

    const QString maxMemory = QStringLiteral("max server memory (MB)");
    if (const auto v = value(maxMemory); v && *v >= 2147483647) {
        findings.Add(HealthState::Warning, maxMemory,
                     "Max server memory is not set, so SQL Server can take the memory the system needs. "
                     "Set it to leave the system room." +
                         suffix);
    }
    const QString maxdop = QStringLiteral("max degree of parallelism");
    if (const auto v = value(maxdop); v && *v == 0 && server.Cpus && *server.Cpus > 8) {
        findings.Add(HealthState::Warning, maxdop,
                     "Max degree of parallelism is 0 on " + QString::number(*server.Cpus) +
                         " CPUs, so one query can use them all. Set it to " + QString::number(8) +
                         " or fewer." + suffix);
    }
    const QString costThreshold = QStringLiteral("cost threshold for parallelism");
    if (const auto v = value(costThreshold); v && *v == 5) {
        findings.Add(HealthState::Warning, costThreshold,
                     "Cost threshold for parallelism is still 5, so even small queries go parallel. "
                     "Raise it, 50 is a usual start." +
                         suffix);
    }
    const QString adHoc = QStringLiteral("optimize for ad hoc workloads");
    if (const auto v = value(adHoc); v && *v == 0) {
        findings.Add(HealthState::Warning, adHoc,
                     "Optimize for ad hoc workloads is off, so queries run once fill the plan cache. Turn it on." +
                         suffix);
    }
    const QString cmdShell = QStringLiteral("xp_cmdshell");
    if (const auto v = value(cmdShell); v && *v == 1 && !rds) {
        findings.Add(HealthState::Critical, cmdShell,
                     QStringLiteral("xp_cmdshell is on, so SQL Server can run commands on the system. "
                                    "Turn it off unless a job needs it."));
    }
}

void DatabaseRules(const InventoryDatabase& database, const InventoryServer& server, FindingList& findings) {
    const QString& name = database.Name;
    if (!format::EqualsIgnoreCase(database.State, u"ONLINE")) {
        const QString words = format::InvariantLower(database.State).replace(u'_', u' ');
        findings.Add(format::EqualsIgnoreCase(database.State, u"OFFLINE") ? HealthState::Warning
                                                                          : HealthState::Critical,
                     name, name + " is " + words + u'.');
    }
    if (database.AutoClose) {
        findings.Add(HealthState::Warning, name,
                     name + " closes itself when no one uses it, so the next query waits for it to open. "
                            "Turn AUTO_CLOSE off.");
    }
    if (database.AutoShrink) {
        findings.Add(HealthState::Warning, name,
                     name + " shrinks itself, which breaks its indexes up and grows again. Turn AUTO_SHRINK off.");
    }
    if (!database.PageVerify.isEmpty() && !format::EqualsIgnoreCase(database.PageVerify, u"CHECKSUM")) {
        findings.Add(HealthState::Warning, name,
                     name + " verifies pages with " + database.PageVerify +
                         ", which misses damage CHECKSUM finds. Set PAGE_VERIFY CHECKSUM.");
    }
    if (database.Trustworthy && !format::EqualsIgnoreCase(name, u"msdb")) {
        findings.Add(HealthState::Warning, name,
                     name + " is trustworthy, so its code can reach beyond it with its owner's rights. "
                            "Turn TRUSTWORTHY off unless it needs it.");
    }
    const int serverLevel = CompatibilityLevel(server.Version);
    const int level = database.CompatibilityLevel;
    if (serverLevel > 0 && level > 0 && level < serverLevel - 20 && !IsSystem(name)) {
        findings.Add(HealthState::Warning, name,
                     name + " runs at compatibility level " + QString::number(level) + ", well behind the server's " +
                         QString::number(serverLevel) +
                         ", so it misses the newer query optimizer. Test it at a later level.");
    }
}

} // namespace

ReleaseInfo Release(QStringView version, ServerKind kind) {
    if (kind == ServerKind::AzureSqlDatabase) return {QStringLiteral("Azure SQL Database"), std::nullopt};
    if (kind == ServerKind::AzureSqlManagedInstance) return {QStringLiteral("Azure SQL Managed Instance"), std::nullopt};
    const int major = MajorVersion(version).value_or(0);
    ReleaseInfo release;
    const auto& table = ReleaseTable();
    if (const auto row = table.find(major); row != table.end()) {
        release = {QString::fromUtf16(row->second.Name), row->second.SupportEnds};
    } else {
        release = {"SQL Server version " + QString::number(major), std::nullopt};
    }
    if (kind == ServerKind::AmazonRds) release.Name += " on Amazon RDS";
    return release;
}

SharedList<InventoryFinding> Findings(const InventoryServer& server, std::span<const InventorySetting> settings,
                                      std::span<const InventoryDatabase> databases,
                                      std::span<const InventoryLogin> logins,
                                      std::span<const QString> unpolicedLogins, bool saEnabled, DateTime today) {
    today = today.Date();
    const bool rds = server.Kind == ServerKind::AmazonRds;
    FindingList findings;

    SupportRule(server, today, findings);

    // A name the server lists twice keeps its first value.
    SettingMap byName;
    for (const InventorySetting& setting : settings) byName.emplace(setting.Name, setting.Value);
    SettingRules(server, byName, findings);

    for (const InventoryDatabase& database : databases) {
        if (rds && format::EqualsIgnoreCase(database.Name, u"rdsadmin")) continue;
        DatabaseRules(database, server, findings);
    }

    if (saEnabled && !rds) {
        findings.Add(HealthState::Warning, QStringLiteral("sa"),
                     QStringLiteral("The sa login is turned on. Attacks try it first: turn it off, and use named "
                                    "logins in sysadmin."));
    }

    for (const QString& name : unpolicedLogins) {
        findings.Add(HealthState::Warning, name,
                     "The SQL login " + name +
                         " skips the Windows password policy, so a weak password is allowed. "
                         "Turn on CHECK_POLICY for it.");
    }

    const auto sysadmins = std::count_if(logins.begin(), logins.end(), [](const InventoryLogin& login) {
        return format::EqualsIgnoreCase(login.Role, u"sysadmin") && !login.Disabled;
    });
    if (sysadmins > 10) {
        findings.Add(HealthState::Warning, QStringLiteral("sysadmin"),
                     QString::number(sysadmins) +
                         " logins are in sysadmin. Each can do anything on the server: keep the role to the few "
                         "who need it.");
    }

    return SharedList<InventoryFinding>(std::move(findings).Sorted());
}

QString DatabasesNote(int error) {
    if (error == 1222) {
        return QStringLiteral(
            "The databases could not be read, as another session held a lock on them for over 5 seconds, such as "
            "while a database is made, restored or dropped. Read the inventory again in a moment.");
    }
    return "The databases could not be read: SQL Server gave error " + QString::number(error) +
           ". Read the inventory again, and if it says the same, check the sign-in may see the server's "
           "databases.";
}

std::optional<QString> PartsNote(const MissingParts& missing) {
    QStringList parts;
    if (missing.Settings) parts << QStringLiteral("the server settings");
    if (missing.RoleMembers) parts << QStringLiteral("the members of the server roles");
    if (missing.SqlLogins) parts << QStringLiteral("the SQL logins");
    if (parts.isEmpty()) return std::nullopt;
    QString list = parts.takeLast();
    if (!parts.isEmpty()) list = parts.join(QStringLiteral(", ")) + " and " + list;
    return "The inventory could not read " + list + ": SQL Server gave error " + QString::number(missing.Error) +
           ". Their findings are missing, so check the sign-in may see them and read the inventory again.";
}

} // namespace quillmar::inventory::InventoryRules
