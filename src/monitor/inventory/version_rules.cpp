#include "monitor/inventory/version_rules.h"

#include "base/format.h"
#include "base/record.h"
#include "monitor/inventory/inventory_records.h"
#include "monitor/inventory/inventory_rules.h"

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

namespace quillmar::inventory {

using health::ServerKind;

namespace VersionRules {

namespace {

// A build of two to four components; a missing component (-1) is older than
// any present one.
using Build = std::array<int, 4>;

std::optional<Build> ParseBuild(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QStringView trimmed = QStringView(*text).trimmed();
    Build build{-1, -1, -1, -1};
    int count = 0;
    for (const QStringView part : trimmed.split(u'.')) {
        if (count == 4 || part.isEmpty()) return std::nullopt;
        qint64 value = 0;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9') return std::nullopt;
            value = value * 10 + (c.unicode() - u'0');
            if (value > std::numeric_limits<int>::max()) return std::nullopt;
        }
        build[count++] = static_cast<int>(value);
    }
    if (count < 2) return std::nullopt;
    return build;
}

// The number of a cumulative update's name: "CU27" is 27, "cu3a" is 3; none
// for text that does not start with "CU" followed by at least one digit.
std::optional<int> TryUpdateNumber(const std::optional<QString>& text) {
    if (!text || text->size() < 2) return std::nullopt;
    if (text->at(0).toUpper() != u'C' || text->at(1).toUpper() != u'U') return std::nullopt;
    qint64 value = 0;
    qsizetype i = 2;
    for (; i < text->size() && text->at(i) >= u'0' && text->at(i) <= u'9'; ++i) {
        value = value * 10 + (text->at(i).unicode() - u'0');
        if (value > std::numeric_limits<int>::max()) return std::nullopt;
    }
    if (i == 2) return std::nullopt;
    return static_cast<int>(value);
}

std::optional<int> UpdatesBehind(const std::optional<QString>& serverUpdate, const QString& latestUpdate) {
    const auto server = TryUpdateNumber(serverUpdate);
    const auto latest = TryUpdateNumber(latestUpdate);
    if (!server || !latest) return std::nullopt;
    return std::max(0, *latest - *server);
}

bool IsBlank(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }

QString VersionDay(const DateTime& day) { return day.ToString(u"yyyy-MM-dd"); }

const std::map<int, LatestUpdate>& ListByMajor() {
    static const std::map<int, LatestUpdate> byMajor = [] {
        std::map<int, LatestUpdate> map;
        for (const LatestUpdate& row : LatestUpdates()) map.emplace(row.Major, row);
        return map;
    }();
    return byMajor;
}

} // namespace

DateTime ListedOn() { return DateTime::FromParts(2026, 10, 25); }

std::span<const LatestUpdate> LatestUpdates() {
    static const std::vector<LatestUpdate> list{
        {17, QStringLiteral("CU10"), QStringLiteral("17.0.5035.5"), std::nullopt, DateTime::FromParts(2026, 10, 22)},
        {16, QStringLiteral("CU27"), QStringLiteral("16.0.4295.3"), QStringLiteral("16.0.4305.5"),
         DateTime::FromParts(2026, 9, 15)},
        {15, QStringLiteral("CU32"), QStringLiteral("15.0.4430.1"), std::nullopt, DateTime::FromParts(2025, 2, 27)},
        {14, QStringLiteral("CU31"), QStringLiteral("14.0.3456.2"), QStringLiteral("14.0.3560.2"),
         DateTime::FromParts(2022, 9, 20)},
    };
    return list;
}

VersionRow RowOf(const VersionServer& server, DateTime today) {
    today = today.Date();
    VersionRow row;
    row.Name = server.Name;
    if (IsBlank(server.Version) || !server.Kind) {
        row.Release = QStringLiteral("Not checked yet");
        row.State = VersionState::Unknown;
        row.Note = QStringLiteral("Not checked yet, so its version is not known.");
        return row;
    }
    const InventoryRules::ReleaseInfo release = InventoryRules::Release(*server.Version, *server.Kind);
    row.Release = release.Name;
    row.Version = server.Version;
    if (!IsBlank(server.Update)) row.Update = server.Update->trimmed();

    if (*server.Kind == ServerKind::AzureSqlDatabase || *server.Kind == ServerKind::AzureSqlManagedInstance) {
        row.State = VersionState::Managed;
        row.Note = QStringLiteral("Azure keeps it up to date.");
        return row;
    }
    if (release.SupportEnds && release.SupportEnds->Date() < today) {
        row.State = VersionState::OutOfSupport;
        row.Note = release.Name + " left extended support on " + VersionDay(*release.SupportEnds) +
                   ", so it gets no more updates. Move to a release still supported.";
        return row;
    }
    const std::optional<Build> build = ParseBuild(server.Version);
    const auto listed = build ? ListByMajor().find((*build)[0]) : ListByMajor().end();
    if (listed == ListByMajor().end()) {
        row.State = VersionState::Unknown;
        row.Note = "Quillmar's list of updates, from " + VersionDay(ListedOn()) + ", does not have " + release.Name + ".";
        return row;
    }
    const LatestUpdate& latest = listed->second;
    const QString rdsSuffix =
        *server.Kind == ServerKind::AmazonRds
            ? QStringLiteral(" On Amazon RDS, move the DB instance to the newer minor engine version when AWS offers it.")
            : QString();
    row.LatestUpdate = latest.Update;

    if (*build < *ParseBuild(latest.Build)) {
        row.State = VersionState::Behind;
        row.LatestBuild = latest.Build;
        row.UpdatesBehind = UpdatesBehind(row.Update, latest.Update);
        QString lead;
        if (!row.Update) {
            lead = QStringLiteral("Behind");
        } else if (!row.UpdatesBehind) {
            lead = "On " + *row.Update + ", behind";
        } else {
            const int n = *row.UpdatesBehind;
            lead = "On " + *row.Update + ", " + QString::number(n) + (n == 1 ? " update" : " updates") + " behind";
        }
        row.Note = lead + " the latest update, " + latest.Update + " (" + latest.Build + ")." + rdsSuffix;
        return row;
    }
    if (latest.SecurityBuild && *build < *ParseBuild(latest.SecurityBuild)) {
        row.State = VersionState::SecurityUpdate;
        row.LatestBuild = latest.SecurityBuild;
        row.UpdatesBehind = 0;
        row.Note = "On the latest update, " + latest.Update + ", but a security update since, " +
                   *latest.SecurityBuild + ", is out." + rdsSuffix;
        return row;
    }
    row.State = VersionState::Current;
    row.LatestBuild = latest.SecurityBuild ? *latest.SecurityBuild : latest.Build;
    row.UpdatesBehind = 0;
    row.Note = "On the latest update, " + latest.Update + ".";
    return row;
}

VersionSummary Summarize(std::span<const VersionServer> servers, DateTime today) {
    std::vector<VersionRow> rows;
    rows.reserve(servers.size());
    // An estate runs few distinct builds: a row hangs on the server's kind,
    // version and update alone but for its name, so each build is worked out
    // once and its row copied for the other servers on it.
    using Seen = std::tuple<std::optional<health::ServerKind>, std::optional<QString>, std::optional<QString>>;
    std::map<Seen, VersionRow> made;
    for (const VersionServer& server : servers) {
        Seen build{server.Kind, server.Version, server.Update};
        auto found = made.find(build);
        if (found == made.end()) found = made.emplace(std::move(build), RowOf(server, today)).first;
        VersionRow row = found->second;
        row.Name = server.Name;
        rows.push_back(std::move(row));
    }

    std::map<QString, int> perRelease; // QString's < is ordinal
    for (const VersionRow& row : rows) {
        if (row.State == VersionState::Unknown && !row.Version) continue;
        ++perRelease[row.Release];
    }
    std::vector<ReleaseCount> releases;
    for (const auto& [release, count] : perRelease) releases.push_back({release, count});
    std::stable_sort(releases.begin(), releases.end(),
                     [](const ReleaseCount& a, const ReleaseCount& b) { return a.Servers > b.Servers; });

    const auto count = [&rows](VersionState state) {
        return static_cast<int>(std::count_if(rows.begin(), rows.end(), [state](const VersionRow& row) {
            return row.State == state;
        }));
    };
    VersionSummary summary;
    summary.ListedOn = ListedOn();
    summary.Current = count(VersionState::Current);
    summary.SecurityUpdate = count(VersionState::SecurityUpdate);
    summary.Behind = count(VersionState::Behind);
    summary.OutOfSupport = count(VersionState::OutOfSupport);
    summary.Managed = count(VersionState::Managed);
    summary.Unknown = count(VersionState::Unknown);
    summary.Releases = SharedList<ReleaseCount>(std::move(releases));
    summary.Servers = SharedList<VersionRow>(std::move(rows));
    return summary;
}

} // namespace VersionRules

} // namespace quillmar::inventory
