#include "monitor/store/store_records.h"

#include "monitor/store/alert_records.h"

namespace quillmar::store {

sql::SqlTarget StoredServer::Target() const {
    return sql::SqlTarget{Server, Database, sql::SqlSignIn::Windows, false, std::nullopt};
}

bool MetricPoint::operator==(const MetricPoint& other) const {
    return TimeUtc.Ticks() == other.TimeUtc.Ticks() && Real(Value) == Real(other.Value);
}

} // namespace quillmar::store
