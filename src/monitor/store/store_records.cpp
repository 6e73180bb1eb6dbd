#include "monitor/store/store_records.h"

#include "monitor/store/alert_records.h"

namespace quillmar::store {

// By hand: the key prints without braces, which the general text form does
// not know for a GUID.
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

bool MetricPoint::operator==(const MetricPoint& other) const {
    return TimeUtc.Ticks() == other.TimeUtc.Ticks() && Real(Value) == Real(other.Value);
}

} // namespace quillmar::store
