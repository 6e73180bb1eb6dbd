#include "monitor/store/store_records.h"

#include "base/record.h"
#include "monitor/store/alert_records.h"

namespace quillmar::store {


QString AlertState::ToString() const {
    return RecordText(TypeName)
        .Add(u"Key", Key.toString(QUuid::WithoutBraces))
        .Add(u"ServerKey", ServerKey)
        .Add(u"ServerName", ServerName)
        .Add(u"Server", Server)
        .Add(u"Database", Database)
        .Add(u"Rule", Rule)
        .Add(u"State", State)
        .Add(u"WorstState", WorstState)
        .Add(u"Message", Message)
        .Add(u"FiredUtc", FiredUtc)
        .Add(u"UpdatedUtc", UpdatedUtc)
        .Add(u"LastSentUtc", LastSentUtc)
        .Add(u"ResolvedUtc", ResolvedUtc)
        .Done();
}

sql::SqlTarget StoredServer::Target() const {
    return sql::SqlTarget{Server, Database, sql::SqlSignIn::Windows, false, std::nullopt};
}

QString StoredServer::ToString() const {
    return RecordText(TypeName)
        .Add(u"ServerId", ServerId)
        .Add(u"Server", Server)
        .Add(u"Database", Database)
        .Add(u"Name", Name)
        .Add(u"Kind", Kind)
        .Add(u"Version", Version)
        .Add(u"FirstSeenUtc", FirstSeenUtc)
        .Add(u"LastCheckedUtc", LastCheckedUtc)
        .Add(u"LastState", LastState)
        .Add(u"Target", Target())
        .Done();
}

QString AreaSummary::ToString() const {
    return RecordText(TypeName).Add(u"Area", Area).Add(u"State", State).Add(u"Summary", Summary).Done();
}

QString CheckSummary::ToString() const {
    return RecordText(TypeName)
        .Add(u"CheckId", CheckId)
        .Add(u"CheckedUtc", CheckedUtc)
        .Add(u"Overall", Overall)
        .Add(u"Areas", Areas)
        .Add(u"Error", Error)
        .Done();
}

bool MetricPoint::operator==(const MetricPoint& other) const {
    return TimeUtc.Ticks() == other.TimeUtc.Ticks() && Real(Value) == Real(other.Value);
}

QString MetricPoint::ToString() const {
    return RecordText(TypeName).Add(u"TimeUtc", TimeUtc).Add(u"Value", Value).Done();
}

QString StoredInventory::ToString() const {
    return RecordText(TypeName)
        .Add(u"Name", Name)
        .Add(u"ReadUtc", ReadUtc)
        .Add(u"Findings", Findings)
        .Add(u"Inventory", Inventory)
        .Done();
}

} // namespace quillmar::store
