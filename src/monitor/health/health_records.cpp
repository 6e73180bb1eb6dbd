#include "monitor/health/health_records.h"

#include <utility>

namespace quillmar::health {

SharedList<DeadlockInfo> DeadlockHealth::Latest() const {
    return Recent ? *Recent : SharedList<DeadlockInfo>();
}

} // namespace quillmar::health
