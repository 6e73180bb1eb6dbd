#include "monitor/alerts/alert_messages.h"

#include "base/record.h"

namespace quillmar::alerts {

QString AlertLine::ToString() const {
    return quillmar::RecordText(TypeName).Add(u"State", State).Add(u"Text", Text).Done();
}

QString AlertMessage::ToString() const {
    return quillmar::RecordText(TypeName).Add(u"Title", Title).Add(u"Lines", Lines).Done();
}

QString AlertDelivery::ToString() const {
    return quillmar::RecordText(TypeName).Add(u"Channel", Channel).Add(u"Alerts", Alerts).Add(u"Error", Error).Done();
}

} // namespace quillmar::alerts
