#pragma once

#include "base/errors.h"

#include <QString>

#include <optional>

namespace quillmar::health {

// Short forms of sizes, durations and long texts for summaries, rows and
// views. Numbers are written in the invariant culture.
namespace MonitorText {

// "512 MB" below 1024 megabytes (whole megabytes), else "1.5 GB" (at most one
// decimal). The branch is chosen on the unrounded value, so 1023.6 gives
// "1024 MB".
QString Megabytes(double mb);

// "0 seconds", "1 second", "45 seconds" below 90 seconds (halves to even),
// else the age in minutes, hours or days (HealthRules::Age). NaN raises
// ArgumentError; infinity, or more seconds than a tick count holds, raises
// OverflowError. A negative value gives "0 seconds".
QString Seconds(double seconds);

// Trims, turns every run of white space into one space, and cuts the result
// at `max` UTF-16 units, ending a cut text in "…" after dropping trailing
// white space. Absent or blank text gives the empty text. `max` must be 0 or
// more and below INT_MAX (ArgumentOutOfRangeError otherwise, for non-blank
// text).
QString Shorten(const std::optional<QString>& text, int max);

// Trims and cuts at `max` UTF-16 units (one fewer where the cut would split
// a surrogate pair), ending a cut text in "…" after dropping trailing white
// space; the inside of the text stays as it is. Absent or blank text gives
// the empty text. `max` must be 1 or more (ArgumentOutOfRangeError
// otherwise, for non-blank text).
QString Cut(const std::optional<QString>& text, int max);

// The ellipsis that ends a shortened text.
inline constexpr char16_t kEllipsis = u'\u2026';

} // namespace MonitorText

// A refusal or failure of the monitor engine; its message is a finished
// sentence shown to the user as it is.
class MonitorException : public Error {
public:
    explicit MonitorException(QString message, std::exception_ptr inner = nullptr)
        : Error(std::move(message), std::move(inner)) {}
    QString TypeName() const override { return QStringLiteral("MonitorException"); }
};

} // namespace quillmar::health
