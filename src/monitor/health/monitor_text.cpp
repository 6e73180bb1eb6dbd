#include "monitor/health/monitor_text.h"

#include "base/datetime.h"
#include "base/format.h"
#include "monitor/health/health_rules.h"

#include <QChar>

#include <climits>

namespace quillmar::health::MonitorText {
namespace {

QString TrimEnd(QString text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) --end;
    text.truncate(end);
    return text;
}

bool IsBlank(const std::optional<QString>& text) {
    return !text || text->trimmed().isEmpty();
}

} // namespace

QString Megabytes(double mb) {
    if (mb >= 1024) return format::Format(mb / 1024, u"0.#") + QStringLiteral(" GB");
    return format::Format(mb, u"0") + QStringLiteral(" MB");
}

QString Seconds(double seconds) {
    if (seconds < 90) {
        return HealthRules::Plural(format::RoundToInt(std::max(0.0, seconds)), QStringLiteral("second"));
    }
    // Whole ticks of 100 ns; NaN and spans beyond the tick range are refused.
    return HealthRules::Age(TimeSpan::FromSeconds(seconds));
}

QString Shorten(const std::optional<QString>& text, int max) {
    if (IsBlank(text)) return {};
    if (max < 0 || max == INT_MAX) {
        throw ArgumentOutOfRangeError(
            QStringLiteral("The length must be 0 or more and below 2147483647. (Parameter 'max')"),
            QStringLiteral("max"));
    }
    const QString trimmed = text->trimmed();
    QString result;
    result.reserve(std::min<qsizetype>(qsizetype{max} + 1, trimmed.size()));
    bool gap = false;
    for (const QChar c : trimmed) {
        if (c.isSpace()) {
            gap = true;
            continue;
        }
        if (gap && !result.isEmpty()) result.append(u' ');
        gap = false;
        result.append(c);
        if (result.size() > max) return TrimEnd(result.left(max)) + kEllipsis;
    }
    return result;
}

QString Cut(const std::optional<QString>& text, int max) {
    if (IsBlank(text)) return {};
    if (max < 1) {
        throw ArgumentOutOfRangeError(QStringLiteral("The length must be 1 or more. (Parameter 'max')"),
                                      QStringLiteral("max"));
    }
    const QString trimmed = text->trimmed();
    if (trimmed.size() <= max) return trimmed;
    const qsizetype take = trimmed.at(max - 1).isHighSurrogate() ? max - 1 : max;
    return TrimEnd(trimmed.left(take)) + kEllipsis;
}

} // namespace quillmar::health::MonitorText
