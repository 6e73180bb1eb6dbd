#include "monitor/health/health_state.h"

#include "monitor/health/record_text.h"

namespace quillmar::health {

QString IHealthCheck::ToString() const {
    return RecordText(TypeName).Add(u"State", State).Add(u"Summary", Summary).Add(u"Area", Area).Done();
}

} // namespace quillmar::health
