#include "monitor/alerts/alert_messages.h"

#include "base/record.h"

namespace quillmar::alerts {

} // namespace quillmar::alerts
