#include "views/server/culture_numbers.h"

#include "base/format.h"

#include <QLocale>

namespace quillmar::views {

QString CultureNumber(double value, QStringView pattern) {
    const QString invariant = format::Format(value, pattern);
    const QLocale locale;
    QString text;
    text.reserve(invariant.size());
    for (const QChar c : invariant) {
        if (c == u',') {
            text += locale.groupSeparator();
        } else if (c == u'.') {
            text += locale.decimalPoint();
        } else if (c == u'-') {
            text += locale.negativeSign();
        } else {
            text += c;
        }
    }
    return text;
}

} // namespace quillmar::views
