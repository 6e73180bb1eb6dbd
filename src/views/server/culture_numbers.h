#pragma once

#include <QString>
#include <QStringView>

namespace quillmar::views {

// A number in one of the numeric formats of base/format ("N0", "0.#", ...),
// rounded as those are, then written with the current locale's decimal
// point, group separator and minus sign: 1234.5 as "N0" is "1,235" in an
// English locale and "1.235" in a German one.
QString CultureNumber(double value, QStringView pattern);

} // namespace quillmar::views
