#pragma once

#include "base/shared_list.h"
#include "monitor/health/health_state.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace quillmar::alerts {

// One line of an alert message.
struct AlertLine {
    health::HealthState State = health::HealthState::Ok;
    QString Text;

    bool operator==(const AlertLine&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"AlertLine";
};

struct AlertMessage {
    QString Title;
    SharedList<AlertLine> Lines;

    bool operator==(const AlertMessage&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"AlertMessage";
};

// What became of one message on one channel: no error when it was sent.
struct AlertDelivery {
    QString Channel;
    int Alerts = 0;
    std::optional<QString> Error;

    bool operator==(const AlertDelivery&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"AlertDelivery";
};

} // namespace quillmar::alerts
