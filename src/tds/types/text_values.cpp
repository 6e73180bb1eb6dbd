// char/varchar/text, nchar/nvarchar/ntext/xml and binary/varbinary/image.
#include "tds/types/values.h"

namespace quillmar::tds {

DecodeResult DecodeBytesValue(const TypeInfo& type, const uint8_t* data, size_t size, SqlValue& out) {
    switch (type.family) {
    case ValueFamily::AnsiText:
        out = type.decoder.Decode(data, size);
        return {};
    case ValueFamily::UnicodeText:
    case ValueFamily::Xml:
        if (size % 2 != 0) return DecodeResult::Malformed("odd byte count for Unicode text", int64_t(size));
        out = Utf16LeToString(data, size / 2);
        return {};
    case ValueFamily::Binary:
        out = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
        return {};
    default:
        return DecodeResult::Malformed("not a text or binary type", type.wireType);
    }
}

DecodeResult MakeLongValue(const TypeInfo& type, const QByteArray& bytes, SqlValue& out) {
    if (type.family == ValueFamily::Binary) {
        out = bytes;
        return {};
    }
    return DecodeBytesValue(type, reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), out);
}

} // namespace quillmar::tds
