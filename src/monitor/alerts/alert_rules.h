#pragma once

#include "monitor/alerts/alert_settings.h"
#include "monitor/health/health_rules.h"
#include "monitor/health/health_state.h"
#include "monitor/store/alert_records.h"
#include "monitor/store/alert_rule.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

namespace quillmar::alerts {

using store::AlertRule;

// The table of the alert rules: the word a project file names a rule by, the
// title the views show, the health area where there is one, and the level a
// rule has when the project file does not name it.
struct AlertRuleEntry {
    QStringView FileName;
    QStringView Title;
    AlertRule Rule;
    std::optional<health::HealthArea> Area;
    AlertLevel DefaultLevel;
};

class AlertRules {
public:
    // Every rule, in number order.
    static std::span<const AlertRuleEntry> Table();
    static const std::vector<AlertRule>& All();

    // The rule's file name and title; a number that no rule has gives its
    // digits.
    static QString NameOf(AlertRule rule);
    static QString TitleOf(AlertRule rule);
    static std::optional<health::HealthArea> AreaOf(AlertRule rule);
    // Off for a number that no rule has.
    static AlertLevel DefaultLevelOf(AlertRule rule);

    // The rule whose file name equals the trimmed text, letter case ignored.
    static std::optional<AlertRule> Parse(QStringView text);

    // The latest `count` alerts: by the time they were resolved (or, while
    // open, last updated), newest first, then the more severe state first;
    // alerts equal in both keep their order.
    template <typename Alert>
    static std::vector<Alert> Latest(std::span<const Alert> alerts, int count) {
        if (count <= 0) return {};
        std::vector<Alert> sorted(alerts.begin(), alerts.end());
        std::stable_sort(sorted.begin(), sorted.end(), [](const Alert& a, const Alert& b) {
            const auto& ta = a.ResolvedUtc ? *a.ResolvedUtc : a.UpdatedUtc;
            const auto& tb = b.ResolvedUtc ? *b.ResolvedUtc : b.UpdatedUtc;
            if (ta != tb) return tb < ta;
            return health::HealthRules::Severity(a.State) > health::HealthRules::Severity(b.State);
        });
        if (sorted.size() > static_cast<std::size_t>(count)) sorted.resize(static_cast<std::size_t>(count));
        return sorted;
    }
    static std::vector<store::AlertState> Latest(std::span<const store::AlertState> alerts, int count) {
        return Latest<store::AlertState>(alerts, count);
    }
};

} // namespace quillmar::alerts
