#include "monitor/alerts/shell_words.h"

namespace quillmar::alerts::ShellWords {

namespace {

bool IsPlain(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
           QStringView(u"_-./:@%+=,").contains(c);
}

} // namespace

QString Quote(const QString& text) {
    if (!text.isEmpty() && std::all_of(text.begin(), text.end(), IsPlain)) return text;
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QString DoubleQuote(const QString& text) {
    const bool safe = std::none_of(text.begin(), text.end(), [](QChar c) {
        return QStringView(u"\"$`\\!").contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7F;
    });
    return safe ? u'"' + text + u'"' : Quote(text);
}

} // namespace quillmar::alerts::ShellWords
