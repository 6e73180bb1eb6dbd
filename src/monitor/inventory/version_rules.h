#pragma once

#include "base/record.h"
#include "base/datetime.h"
#include "base/shared_list.h"
#include "monitor/health/health_state.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>
#include <tuple>
#include <span>

// How current each server's build is against a built-in list of the latest
// cumulative update of each supported major version, and the estate summed
// up by release and by state. Pure functions; safe from any thread.
namespace quillmar::inventory {

enum class VersionState : std::int32_t {
    // On the latest cumulative update, with no newer security build.
    Current = 0,
    // On the latest cumulative update, but a newer security build is out.
    SecurityUpdate = 1,
    // Older than the latest cumulative update of its major version.
    Behind = 2,
    // Its release's extended support ended before today.
    OutOfSupport = 3,
    // Azure SQL Database or Managed Instance, which Azure keeps up to date.
    Managed = 4,
    // Not checked yet, no version, or a major version the list does not hold.
    Unknown = 5,
};

inline constexpr std::array<QStringView, 6> kVersionStateNames{u"Current", u"SecurityUpdate", u"Behind",
                                                               u"OutOfSupport", u"Managed", u"Unknown"};
constexpr std::span<const QStringView> EnumNames(VersionState) { return kVersionStateNames; }

// One row of the built-in list: the latest cumulative update of a major
// version, its build, a newer security build for it if any, and the day it
// came out.
struct LatestUpdate {
    int Major = 0;
    QString Update{};
    QString Build{};
    std::optional<QString> SecurityBuild{};
    DateTime Released{};

    bool operator==(const LatestUpdate&) const = default;
    static constexpr QStringView TypeName = u"LatestUpdate";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Major", &LatestUpdate::Major),
            Member(u"Update", &LatestUpdate::Update),
            Member(u"Build", &LatestUpdate::Build),
            Member(u"SecurityBuild", &LatestUpdate::SecurityBuild),
            Member(u"Released", &LatestUpdate::Released, &DayText)};
    }
    QString ToString() const { return TextOf(*this); }
};

// What is known of one server: its kind and product version (none when not
// known yet) and its update level.
struct VersionServer {
    QString Name{};
    std::optional<health::ServerKind> Kind{};
    std::optional<QString> Version{};
    std::optional<QString> Update{};

    bool operator==(const VersionServer&) const = default;
    static constexpr QStringView TypeName = u"VersionServer";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Name", &VersionServer::Name),
            Member(u"Kind", &VersionServer::Kind),
            Member(u"Version", &VersionServer::Version),
            Member(u"Update", &VersionServer::Update)};
    }
    QString ToString() const { return TextOf(*this); }
};

// The verdict on one server.
struct VersionRow {
    QString Name{};
    // The release name, or "Not checked yet".
    QString Release{};
    // The server's version as given.
    std::optional<QString> Version{};
    // The server's update trimmed; none when absent or blank.
    std::optional<QString> Update{};
    VersionState State = VersionState::Unknown;
    // The latest update's name, when the list was consulted.
    std::optional<QString> LatestUpdate{};
    // The build the server should be on.
    std::optional<QString> LatestBuild{};
    // Cumulative updates between the server's and the latest.
    std::optional<int> UpdatesBehind{};
    QString Note{};

    bool operator==(const VersionRow&) const = default;
    static constexpr QStringView TypeName = u"VersionRow";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Name", &VersionRow::Name),
            Member(u"Release", &VersionRow::Release),
            Member(u"Version", &VersionRow::Version),
            Member(u"Update", &VersionRow::Update),
            Member(u"State", &VersionRow::State),
            Member(u"LatestUpdate", &VersionRow::LatestUpdate),
            Member(u"LatestBuild", &VersionRow::LatestBuild),
            Member(u"UpdatesBehind", &VersionRow::UpdatesBehind),
            Member(u"Note", &VersionRow::Note)};
    }
    QString ToString() const { return TextOf(*this); }
};

// How many rows carry a release.
struct ReleaseCount {
    QString Release{};
    int Servers = 0;

    bool operator==(const ReleaseCount&) const = default;
    static constexpr QStringView TypeName = u"ReleaseCount";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Release", &ReleaseCount::Release),
            Member(u"Servers", &ReleaseCount::Servers)};
    }
    QString ToString() const { return TextOf(*this); }
};

struct VersionSummary {
    // The date of the built-in list.
    DateTime ListedOn{};
    // Most servers first, then by release name (ordinal).
    SharedList<ReleaseCount> Releases{};
    // One row per server, in input order.
    SharedList<VersionRow> Servers{};
    int Current = 0;
    int SecurityUpdate = 0;
    int Behind = 0;
    int OutOfSupport = 0;
    int Managed = 0;
    int Unknown = 0;

    bool operator==(const VersionSummary&) const = default;
    static constexpr QStringView TypeName = u"VersionSummary";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"ListedOn", &VersionSummary::ListedOn, &DayText),
            Member(u"Releases", &VersionSummary::Releases),
            Member(u"Servers", &VersionSummary::Servers),
            Member(u"Current", &VersionSummary::Current),
            Member(u"SecurityUpdate", &VersionSummary::SecurityUpdate),
            Member(u"Behind", &VersionSummary::Behind),
            Member(u"OutOfSupport", &VersionSummary::OutOfSupport),
            Member(u"Managed", &VersionSummary::Managed),
            Member(u"Unknown", &VersionSummary::Unknown)};
    }
    QString ToString() const { return TextOf(*this); }
};

namespace VersionRules {

// The date of the built-in list: 2026-10-25.
DateTime ListedOn();

// The built-in list, by major version.
std::span<const LatestUpdate> LatestUpdates();

// One row per server in input order, the release counts and the counts per
// state. `today` is a date (its time of day is ignored).
VersionSummary Summarize(std::span<const VersionServer> servers, DateTime today);

// The verdict on one server.
VersionRow RowOf(const VersionServer& server, DateTime today);

} // namespace VersionRules

} // namespace quillmar::inventory
