#pragma once

#include "monitor/health/health_state.h"

// The state of a measured value against the warning and critical limits of
// its area; each limit counts as reached at the limit itself.
namespace quillmar::checks {

// A value that is worse the higher it is (a wait, a percent used).
inline health::HealthState StateAtOrAbove(double value, double warning, double critical) {
    if (value >= critical) return health::HealthState::Critical;
    if (value >= warning) return health::HealthState::Warning;
    return health::HealthState::Ok;
}

// A value that is worse the lower it is (a percent free).
inline health::HealthState StateAtOrBelow(double value, double warning, double critical) {
    if (value <= critical) return health::HealthState::Critical;
    if (value <= warning) return health::HealthState::Warning;
    return health::HealthState::Ok;
}

} // namespace quillmar::checks
