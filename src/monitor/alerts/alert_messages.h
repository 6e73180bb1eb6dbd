#pragma once

#include "base/record.h"
#include "base/shared_list.h"
#include "monitor/health/health_state.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <tuple>

namespace quillmar::alerts {

// One line of an alert message.
struct AlertLine {
    health::HealthState State = health::HealthState::Ok;
    QString Text;

    bool operator==(const AlertLine&) const = default;
    static constexpr QStringView TypeName = u"AlertLine";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"State", &AlertLine::State),
            Member(u"Text", &AlertLine::Text)};
    }
    QString ToString() const { return TextOf(*this); }
};

struct AlertMessage {
    QString Title;
    SharedList<AlertLine> Lines;

    bool operator==(const AlertMessage&) const = default;
    static constexpr QStringView TypeName = u"AlertMessage";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Title", &AlertMessage::Title),
            Member(u"Lines", &AlertMessage::Lines)};
    }
    QString ToString() const { return TextOf(*this); }
};

// What became of one message on one channel: no error when it was sent.
struct AlertDelivery {
    QString Channel;
    int Alerts = 0;
    std::optional<QString> Error;

    bool operator==(const AlertDelivery&) const = default;
    static constexpr QStringView TypeName = u"AlertDelivery";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Channel", &AlertDelivery::Channel),
            Member(u"Alerts", &AlertDelivery::Alerts),
            Member(u"Error", &AlertDelivery::Error)};
    }
    QString ToString() const { return TextOf(*this); }
};

} // namespace quillmar::alerts
