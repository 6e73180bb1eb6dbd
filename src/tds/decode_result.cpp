#include "tds/decode_result.h"

namespace quillmar::tds {

QString DecodeResult::Describe() const {
    if (status != DecodeStatus::Malformed && status != DecodeStatus::OverBudget) return {};
    QString text = QString::fromLatin1(problem ? problem : "malformed data");
    if (detail >= 0) text += QStringLiteral(" (0x%1)").arg(QString::number(detail, 16).toUpper().rightJustified(2, QLatin1Char('0')));
    return text;
}

} // namespace quillmar::tds
