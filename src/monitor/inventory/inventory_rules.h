#pragma once

#include "base/datetime.h"
#include "base/shared_list.h"
#include "monitor/inventory/inventory_records.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <span>

// The pure rules behind an inventory: the release of a build and the end of
// its extended support, the findings drawn from an inventory, and the note
// that stands in for databases that could not be read. Safe from any thread.
namespace quillmar::inventory::InventoryRules {

// A release's name and the last day of its extended support (none when no
// day is known).
struct ReleaseInfo {
    QString Name{};
    std::optional<DateTime> SupportEnds{};

    bool operator==(const ReleaseInfo&) const = default;
};

// The two Azure kinds name themselves; otherwise the major version (the
// number before the first dot, 0 when it does not parse) names the release,
// "SQL Server version N" when the table does not know it, with
// " on Amazon RDS" after it on Amazon RDS.
ReleaseInfo Release(QStringView version, health::ServerKind kind);

// The findings of an inventory, every Critical one before every Warning one
// and otherwise in the order the rules add them. `today` is a date (its time
// of day is ignored).
SharedList<InventoryFinding> Findings(const InventoryServer& server, std::span<const InventorySetting> settings,
                                      std::span<const InventoryDatabase> databases,
                                      std::span<const InventoryLogin> logins,
                                      std::span<const QString> unpolicedLogins, bool saEnabled, DateTime today);

// Why the databases are missing from an inventory, for the SQL Server error
// that stopped their statement (1222, the lock time-out, has its own words).
QString DatabasesNote(int error);

// The parts of an inventory that SQL Server refused, which the findings
// therefore leave out.
struct MissingParts {
    bool Settings = false;
    bool RoleMembers = false;
    bool SqlLogins = false;
    // The number of the first SQL Server error that refused a part.
    int Error = 0;
};

// Which parts could not be read and why, for a note beside the findings;
// none when nothing is missing.
std::optional<QString> PartsNote(const MissingParts& missing);

} // namespace quillmar::inventory::InventoryRules
