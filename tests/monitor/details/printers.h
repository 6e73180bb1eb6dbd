#pragma once

#include "monitor/health/record_text.h"

#include <QString>

#include <ostream>
#include <type_traits>

// Lets test failures show texts and records as text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace quillmar::details {
template <typename T>
    requires health::HasToString<T>
void PrintTo(const T& value, std::ostream* out) {
    *out << value.ToString().toStdString();
}
} // namespace quillmar::details
