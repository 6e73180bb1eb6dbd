#pragma once

#include "base/datetime.h"
#include "monitor/health/health_report.h"
#include "monitor/health/health_state.h"
#include "views/common/state_item_view_model.h"

#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QStringList>

namespace quillmar::views {

// One card of the Health tab: an area's name, state, summary and up to ten
// detail lines taken from the area's rows. Made by the page for each area of
// the report on show; a new report for the same area brings the card up to
// date in place (Reset), so the list keeps its place.
class AreaViewModel : public quillmar::views::StateItemViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString title READ Title NOTIFY cardChanged FINAL)
    Q_PROPERTY(QString summary READ Summary NOTIFY cardChanged FINAL)
    Q_PROPERTY(QStringList details READ Details NOTIFY cardChanged FINAL)
    Q_PROPERTY(bool hasDetails READ HasDetails NOTIFY cardChanged FINAL)

public:
    static constexpr int kMaxDetails = 10;

    // The area `area` of `report`; `now` is the time ages are measured to.
    AreaViewModel(const health::HealthReport& report, health::HealthArea area, DateTime now, QObject* parent = nullptr);

    const health::IHealthCheck& Check() const { return check_; }
    health::HealthArea Area() const { return check_.Area; }
    QString Title() const;
    const QString& Summary() const { return check_.Summary; }
    const QStringList& Details() const { return details_; }
    bool HasDetails() const { return !details_.isEmpty(); }

    // Shows the same area of another report.
    void Reset(const health::HealthReport& report, DateTime now);

    // The area's result in the report (its state, summary and area); an
    // area the report lacks (availability groups of an older stored report)
    // is NotAvailable with no summary.
    static health::IHealthCheck CheckOf(const health::HealthReport& report, health::HealthArea area);
    // The detail lines of one area of a report, in row order, at most ten.
    static QStringList DetailsOf(const health::HealthReport& report, health::HealthArea area, DateTime now);

signals:
    void cardChanged();

private:
    health::IHealthCheck check_;
    QStringList details_;
};

} // namespace quillmar::views
