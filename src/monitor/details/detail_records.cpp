#include "monitor/details/detail_records.h"

namespace quillmar::details {

BackupDayKind BackupDay::Kind() const {
    if (Full > 0) return BackupDayKind::Full;
    if (Differential > 0) return BackupDayKind::Differential;
    if (Log > 0) return BackupDayKind::Log;
    return BackupDayKind::None;
}

} // namespace quillmar::details
