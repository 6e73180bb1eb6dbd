#include "rpc.h"

#include "protocol.h"
#include "types.h"
#include "wire.h"

#include <QDate>
#include <QRegularExpression>
#include <QUuid>

#include <charconv>
#include <cstring>

namespace quillmar::sqlsim {
namespace {

using u128 = unsigned __int128;

constexpr quint16 kExecuteSqlId = 10;
constexpr quint64 kPlpNull = ~quint64(0);
constexpr quint64 kPlpUnknownLength = ~quint64(0) - 1;
constexpr quint16 kMaxLength = 0xFFFF;
constexpr quint8 kByRefValue = 0x01;

enum class Length { Fixed, Byte, UShort, Plp };

// A parameter's TYPE_INFO: how its value travels and what it is.
struct ParamType {
    quint8 id = 0;
    Length length = Length::Fixed;
    int size = 0;  // fixed size, or the declared maximum in bytes (0xFFFF: max)
    int precision = 0;
    int scale = 0;
    int codePage = 1252;
    QString text;
};

QString Digits(u128 v) {
    if (v == 0) return QStringLiteral("0");
    char buf[48];
    int n = 0;
    while (v != 0) {
        buf[n++] = char('0' + int(v % 10));
        v /= 10;
    }
    QString out;
    while (n > 0) out.append(QLatin1Char(buf[--n]));
    return out;
}

QString Scaled(bool negative, u128 magnitude, int scale) {
    QString digits = Digits(magnitude);
    if (scale > 0) {
        if (digits.size() <= scale) digits = QString(scale - digits.size() + 1, QLatin1Char('0')) + digits;
        digits.insert(digits.size() - scale, QLatin1Char('.'));
    }
    return negative && magnitude != 0 ? QLatin1Char('-') + digits : digits;
}

QString DateText(qint64 days) { return QDate(1, 1, 1).addDays(days).toString(QStringLiteral("yyyy-MM-dd")); }

// A time of day in units of 10^-scale seconds: "06:00:00.1234567".
QString TimeText(qint64 units, int scale) {
    const qint64 perSecond = Pow10(scale);
    const qint64 seconds = units / perSecond;
    QString text = QStringLiteral("%1:%2:%3")
                       .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                       .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                       .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (scale > 0) text += QLatin1Char('.') + QStringLiteral("%1").arg(units % perSecond, scale, 10, QLatin1Char('0'));
    return text;
}

template <typename T>
QString Shortest(T v) {
    char buf[64];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    return QString::fromLatin1(buf, end - buf);
}

bool ReadTypeInfo(ByteReader& r, ParamType& t, QString& problem) {
    t.id = r.U8();
    auto fixed = [&](int size, const char* name) {
        t.length = Length::Fixed;
        t.size = size;
        t.text = QLatin1String(name);
    };
    auto sized = [&](std::initializer_list<std::pair<int, const char*>> sizes) {
        t.length = Length::Byte;
        t.size = r.U8();
        for (const auto& [size, name] : sizes)
            if (t.size == size) t.text = QLatin1String(name);
        if (t.text.isEmpty()) r.Fail();
    };
    auto scaled = [&](const char* name) {
        t.length = Length::Byte;
        t.scale = r.U8();
        if (t.scale > 7) r.Fail();
        t.size = TimeBytes(t.scale) + (t.id == 0x29 ? 0 : 3) + (t.id == 0x2B ? 2 : 0);
        t.text = QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(t.scale);
    };
    auto shortLength = [&](const char* name, bool collated, int unit) {
        t.size = r.U16();
        t.length = t.size == kMaxLength ? Length::Plp : Length::UShort;
        if (collated) t.codePage = CodePageOfCollation(r.Bytes(5));
        if (t.length == Length::UShort && (t.size == 0 || t.size % unit != 0)) r.Fail();
        t.text = QStringLiteral("%1(%2)").arg(QLatin1String(name),
                                             t.length == Length::Plp ? QStringLiteral("max") : QString::number(t.size / unit));
    };
    switch (t.id) {
    case 0x30: fixed(1, "tinyint"); break;
    case 0x32: fixed(1, "bit"); break;
    case 0x34: fixed(2, "smallint"); break;
    case 0x38: fixed(4, "int"); break;
    case 0x7F: fixed(8, "bigint"); break;
    case 0x3B: fixed(4, "real"); break;
    case 0x3E: fixed(8, "float"); break;
    case 0x3C: fixed(8, "money"); break;
    case 0x7A: fixed(4, "smallmoney"); break;
    case 0x3D: fixed(8, "datetime"); break;
    case 0x3A: fixed(4, "smalldatetime"); break;
    case 0x26: sized({{1, "tinyint"}, {2, "smallint"}, {4, "int"}, {8, "bigint"}}); break;
    case 0x68: sized({{1, "bit"}}); break;
    case 0x6D: sized({{4, "real"}, {8, "float"}}); break;
    case 0x6E: sized({{4, "smallmoney"}, {8, "money"}}); break;
    case 0x6F: sized({{4, "smalldatetime"}, {8, "datetime"}}); break;
    case 0x24: sized({{16, "uniqueidentifier"}}); break;
    case 0x6A:
    case 0x6C:
        t.length = Length::Byte;
        t.size = r.U8();
        t.precision = r.U8();
        t.scale = r.U8();
        if (t.precision < 1 || t.precision > 38 || t.scale > t.precision || t.size < 5 || t.size > 17) r.Fail();
        t.text = QStringLiteral("%1(%2,%3)").arg(t.id == 0x6A ? QStringLiteral("decimal") : QStringLiteral("numeric"))
                     .arg(t.precision)
                     .arg(t.scale);
        break;
    case 0x28:
        t.length = Length::Byte;
        t.size = 3;
        t.text = QStringLiteral("date");
        break;
    case 0x29: scaled("time"); break;
    case 0x2A: scaled("datetime2"); break;
    case 0x2B: scaled("datetimeoffset"); break;
    case 0xA7: shortLength("varchar", true, 1); break;
    case 0xAF: shortLength("char", true, 1); break;
    case 0xE7: shortLength("nvarchar", true, 2); break;
    case 0xEF: shortLength("nchar", true, 2); break;
    case 0xA5: shortLength("varbinary", false, 1); break;
    case 0xAD: shortLength("binary", false, 1); break;
    case 0xF1:
        // An XML schema collection, when named, is three names to skip.
        if (r.U8() == 1) {
            r.BVarchar();
            r.BVarchar();
            r.UsVarchar();
        }
        t.length = Length::Plp;
        t.size = kMaxLength;
        t.text = QStringLiteral("xml");
        break;
    default:
        problem = QStringLiteral("a parameter of TDS type 0x%1, which the simulator does not read")
                      .arg(t.id, 2, 16, QLatin1Char('0'));
        return false;
    }
    if (!r.Ok()) problem = QStringLiteral("a parameter's type information is malformed");
    return r.Ok();
}

// The value's bytes; none for NULL. Fails the reader on a broken length.
std::optional<QByteArray> ReadValueBytes(ByteReader& r, const ParamType& t) {
    switch (t.length) {
    case Length::Fixed: return r.Bytes(t.size);
    case Length::Byte: {
        const quint8 n = r.U8();
        if (n == 0) return std::nullopt;
        // A decimal may come shorter than its type allows; every other type
        // has exactly its one size.
        const bool decimal = t.id == 0x6A || t.id == 0x6C;
        if (decimal ? n < 2 || n > t.size : n != t.size) r.Fail();
        return r.Bytes(n);
    }
    case Length::UShort: {
        const quint16 n = r.U16();
        if (n == 0xFFFF) return std::nullopt;
        if (n > t.size) r.Fail();
        return r.Bytes(n);
    }
    case Length::Plp: {
        const quint64 total = r.U64();
        if (total == kPlpNull) return std::nullopt;
        if (total != kPlpUnknownLength && total > quint64(r.Remaining())) r.Fail();
        QByteArray bytes;
        while (r.Ok()) {
            const quint32 chunk = r.U32();
            if (chunk == 0) break;
            bytes.append(r.Bytes(qsizetype(chunk)));
        }
        if (total != kPlpUnknownLength && quint64(bytes.size()) != total) r.Fail();
        return bytes;
    }
    }
    return std::nullopt;
}

QString Text(const ParamType& t, const QByteArray& bytes, QString& problem) {
    ByteReader r(bytes);
    const QString& name = t.text;
    auto is = [&name](const char* prefix) { return name.startsWith(QLatin1String(prefix)); };
    if (name == QStringLiteral("tinyint")) return QString::number(r.U8());
    if (name == QStringLiteral("smallint")) return QString::number(qint16(r.U16()));
    if (name == QStringLiteral("int")) return QString::number(qint32(r.U32()));
    if (name == QStringLiteral("bigint")) return QString::number(qint64(r.U64()));
    if (name == QStringLiteral("bit")) return r.U8() ? QStringLiteral("1") : QStringLiteral("0");
    if (name == QStringLiteral("real")) {
        const quint32 bits = r.U32();
        float f;
        std::memcpy(&f, &bits, 4);
        return Shortest(f);
    }
    if (name == QStringLiteral("float")) {
        const quint64 bits = r.U64();
        double d;
        std::memcpy(&d, &bits, 8);
        return Shortest(d);
    }
    if (is("money") || is("smallmoney")) {
        qint64 units;
        if (name == QStringLiteral("money")) {
            const quint64 high = r.U32();
            units = qint64((high << 32) | r.U32());
        } else {
            units = qint32(r.U32());
        }
        return Scaled(units < 0, u128(units < 0 ? -(units + 1) + u128(1) : u128(units)), 4);
    }
    if (name == QStringLiteral("datetime")) {
        const qint32 days = qint32(r.U32());
        const quint32 ticks = r.U32();
        constexpr qint64 kDays1900 = 693595;
        const qint64 ms = (qint64(ticks % 300) * 10 + 1) / 3;
        return DateText(kDays1900 + days) + QLatin1Char('T') + TimeText(qint64(ticks / 300) * 1000 + ms, 3);
    }
    if (name == QStringLiteral("smalldatetime")) {
        const quint16 days = r.U16();
        const quint16 minutes = r.U16();
        return DateText(693595 + days) + QLatin1Char('T') + TimeText(qint64(minutes) * 60, 0);
    }
    if (is("decimal") || is("numeric")) {
        const bool positive = r.U8() != 0;
        u128 magnitude = 0;
        const QByteArray digits = r.Bytes(r.Remaining());
        for (qsizetype i = digits.size() - 1; i >= 0; --i) magnitude = (magnitude << 8) | quint8(digits[i]);
        return Scaled(!positive, magnitude, t.scale);
    }
    if (name == QStringLiteral("date")) return DateText(qint64(r.Le(3)));
    if (is("time(")) return TimeText(qint64(r.Le(TimeBytes(t.scale))), t.scale);
    if (is("datetime2(") || is("datetimeoffset(")) {
        const qint64 units = qint64(r.Le(TimeBytes(t.scale)));
        const qint64 days = qint64(r.Le(3));
        if (is("datetime2(")) return DateText(days) + QLatin1Char('T') + TimeText(units, t.scale);
        // Sent as UTC with the offset beside it; shown at the offset.
        const int offset = qint16(r.U16());
        const qint64 perDay = 86400 * Pow10(t.scale);
        qint64 local = days * perDay + units + qint64(offset) * 60 * Pow10(t.scale);
        const QString sign = offset < 0 ? QStringLiteral("-") : QStringLiteral("+");
        return DateText(local / perDay) + QLatin1Char('T') + TimeText(local % perDay, t.scale) + sign +
               QStringLiteral("%1:%2").arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0')).arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0'));
    }
    if (name == QStringLiteral("uniqueidentifier")) {
        QUuid id;
        id.data1 = r.U32();
        id.data2 = r.U16();
        id.data3 = r.U16();
        const QByteArray tail = r.Bytes(8);
        std::memcpy(id.data4, tail.constData(), 8);
        return id.toString(QUuid::WithoutBraces).toUpper();
    }
    if (is("varchar") || is("char")) {
        if (t.codePage == 65001) return QString::fromUtf8(bytes);
        const auto text = DecodeCodePage(bytes, t.codePage);
        if (!text) problem = QStringLiteral("a varchar value that is not text in code page %1").arg(t.codePage);
        return text.value_or(QString());
    }
    if (is("nvarchar") || is("nchar") || name == QStringLiteral("xml")) {
        if (bytes.size() % 2 != 0) problem = QStringLiteral("a UTF-16 value of an odd number of bytes");
        return r.Utf16(bytes.size() / 2);
    }
    return QStringLiteral("base64:") + QString::fromLatin1(bytes.toBase64());
}

} // namespace

std::optional<RpcRequest> DecodeRpc(const QByteArray& data, QString& problem) {
    ByteReader r(data);
    RpcRequest request;
    if (!DecodeAllHeaders(r, request.transactionDescriptor)) {
        problem = QStringLiteral("its ALL_HEADERS are malformed");
        return std::nullopt;
    }
    const quint16 nameLength = r.U16();
    if (nameLength == 0xFFFF) {
        const quint16 id = r.U16();
        request.procedure = id == kExecuteSqlId ? QStringLiteral("sp_executesql") : QStringLiteral("#%1").arg(id);
    } else {
        request.procedure = r.Utf16(nameLength);
    }
    r.U16();  // option flags
    while (r.Ok() && r.Remaining() > 0) {
        const quint8 next = quint8(*r.Current());
        if (next == 0x80 || next == 0xFF) {
            problem = QStringLiteral("several procedures in one request");
            return std::nullopt;
        }
        RpcParameter parameter;
        parameter.name = r.BVarchar();
        parameter.output = r.U8() & kByRefValue;
        ParamType type;
        if (!r.Ok()) break;
        if (!ReadTypeInfo(r, type, problem)) return std::nullopt;
        parameter.wireType = type.text;
        const auto bytes = ReadValueBytes(r, type);
        if (!r.Ok()) break;
        if (bytes) {
            parameter.value = Text(type, *bytes, problem);
            if (!problem.isEmpty()) return std::nullopt;
        }
        request.parameters.push_back(std::move(parameter));
    }
    if (!r.Ok()) {
        problem = QStringLiteral("it is cut short or a length is broken");
        return std::nullopt;
    }
    return request;
}

QString NormalizeType(const QString& type) {
    QString out = type.toLower();
    out.remove(QRegularExpression(QStringLiteral("\\s+")));
    return out;
}

std::optional<std::vector<std::pair<QString, QString>>> ParseDeclarations(const QString& text) {
    std::vector<std::pair<QString, QString>> out;
    // Split at the commas outside parentheses ("decimal(10, 2)").
    QStringList parts;
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('(')) ++depth;
        if (text[i] == QLatin1Char(')')) --depth;
        if (text[i] == QLatin1Char(',') && depth == 0) {
            parts << text.mid(start, i - start);
            start = i + 1;
        }
    }
    parts << text.mid(start);
    static const QRegularExpression re(QStringLiteral(R"(^\s*(@[\w@#$]+)\s+(.+?)(?:\s+(?:output|out))?\s*$)"),
                                       QRegularExpression::CaseInsensitiveOption);
    for (const QString& part : parts) {
        if (part.trimmed().isEmpty() && parts.size() == 1) break;
        const auto m = re.match(part);
        if (!m.hasMatch()) return std::nullopt;
        out.emplace_back(m.captured(1), NormalizeType(m.captured(2)));
    }
    return out;
}

} // namespace quillmar::sqlsim
