#include "tds/bytes.h"

#include <QtEndian>

namespace quillmar::tds {

QString Utf16LeToString(const uint8_t* data, size_t chars) {
    if (chars == 0) return QStringLiteral("");
    QString text(qsizetype(chars), Qt::Uninitialized);
    std::memcpy(text.data(), data, chars * 2);
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
    for (QChar& c : text) c = QChar(qFromLittleEndian(c.unicode()));
#endif
    return text;
}

void ByteWriter::Utf16(const QString& text) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    out_.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
#else
    for (QChar c : text) U16(c.unicode());
#endif
}

} // namespace quillmar::tds
