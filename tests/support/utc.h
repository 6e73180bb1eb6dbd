#pragma once

#include "base/datetime.h"

namespace quillmar::test {

// A time in UTC from its parts, as tests write their fixtures' times.
inline DateTime Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int millisecond = 0) {
    return DateTime::FromParts(year, month, day, hour, minute, second, millisecond, DateTimeKind::Utc);
}

} // namespace quillmar::test
