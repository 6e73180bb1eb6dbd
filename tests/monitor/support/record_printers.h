#pragma once

// Lets test failures show texts, and the records of the monitor's libraries,
// as text (a record's ToString). GoogleTest finds a printer through the
// namespace of the value's type, so each library's namespace gets one.

#include "base/record.h"
#include "qstring_printer.h"

#include <QString>

#include <ostream>

namespace quillmar::test {
template <typename T>
void PrintRecord(const T& value, std::ostream* out) {
    *out << value.ToString().toStdString();
}
} // namespace quillmar::test

#define QUILLMAR_RECORD_PRINTER(space)                                                                                 \
    namespace space {                                                                                                  \
    template <typename T>                                                                                              \
        requires ::quillmar::HasToString<T>                                                                    \
    void PrintTo(const T& value, std::ostream* out) {                                                                  \
        ::quillmar::test::PrintRecord(value, out);                                                                     \
    }                                                                                                                  \
    }

QUILLMAR_RECORD_PRINTER(quillmar::health)
QUILLMAR_RECORD_PRINTER(quillmar::details)
QUILLMAR_RECORD_PRINTER(quillmar::inventory)
QUILLMAR_RECORD_PRINTER(quillmar::queries)

#undef QUILLMAR_RECORD_PRINTER
