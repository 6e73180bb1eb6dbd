#include "types.h"

#include "base/errors.h"
#include "wire.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QUuid>

#include <iconv.h>

#include <array>
#include <cmath>
#include <limits>

namespace quillmar::sqlsim {

std::optional<qint64> ExactInteger(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    // Two defaults tell a whole number that fits from one that does not.
    const qint64 value = v.toInteger(1);
    if (value != v.toInteger(2)) return std::nullopt;
    return value;
}

namespace {

constexpr quint8 kIgnoreCase = 0x01;
constexpr quint8 kIgnoreKana = 0x04;
constexpr quint8 kIgnoreWidth = 0x08;
constexpr quint8 kBinary2 = 0x20;
constexpr quint8 kCi = kIgnoreCase | kIgnoreKana | kIgnoreWidth;
constexpr quint8 kCs = kIgnoreKana | kIgnoreWidth;

const std::array<Collation, 9>& Collations() {
    static const std::array<Collation, 9> table{{
        {QStringLiteral("Latin1_General_CI_AS"), 0x0409, kCi, 0, 1252},
        {QStringLiteral("Latin1_General_CS_AS"), 0x0409, kCs, 0, 1252},
        {QStringLiteral("Latin1_General_BIN2"), 0x0409, kBinary2, 0, 1252},
        {QStringLiteral("SQL_Latin1_General_CP1_CI_AS"), 0x0409, kCi, 52, 1252},
        {QStringLiteral("SQL_Latin1_General_CP1_CS_AS"), 0x0409, kCs, 51, 1252},
        {QStringLiteral("Cyrillic_General_CI_AS"), 0x0419, kCi, 0, 1251},
        {QStringLiteral("Greek_CI_AS"), 0x0408, kCi, 0, 1253},
        {QStringLiteral("Japanese_CI_AS"), 0x0411, kCi, 0, 932},
        {QStringLiteral("Chinese_PRC_CI_AS"), 0x0804, kCi, 0, 936},
    }};
    return table;
}

[[noreturn]] void Fail(const QString& message) { throw FormatError(message); }

std::optional<QByteArray> Iconv(const QByteArray& input, const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) return std::nullopt;
    QByteArray out(input.size() * 4 + 16, Qt::Uninitialized);
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = size_t(input.size());
    char* dst = out.data();
    size_t outLeft = size_t(out.size());
    const size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    if (r == size_t(-1) || inLeft != 0) return std::nullopt;
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

QByteArray CodePageName(int codePage) { return "CP" + QByteArray::number(codePage); }

QByteArray Utf16Bytes(const QString& s) {
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

// Column data of a value sent in PLP chunks: total length, chunks, terminator.
QByteArray Plp(const QByteArray& data) {
    // Large values go in several chunks, as a server streams them.
    constexpr qsizetype kChunk = 4000;
    QByteArray out;
    out.reserve(data.size() + 12 + (data.size() / kChunk + 1) * 4);
    ByteWriter w(out);
    w.U64(quint64(data.size()));
    for (qsizetype pos = 0; pos < data.size(); pos += kChunk) {
        const qsizetype n = std::min(kChunk, data.size() - pos);
        w.U32(quint32(n));
        w.Bytes(data.constData() + pos, n);
    }
    w.U32(0);
    return out;
}

// Column data of text, ntext and image: text pointer, timestamp, length, data.
QByteArray LargeObject(const QByteArray& data) {
    QByteArray out;
    ByteWriter w(out);
    w.U8(16);
    w.Bytes(QByteArray(16, '\x01'));
    w.Bytes(QByteArray(8, '\0'));
    w.U32(quint32(data.size()));
    w.Bytes(data);
    return out;
}

QByteArray ShortLength(const QByteArray& data) {
    QByteArray out;
    ByteWriter w(out);
    w.U16(quint16(data.size()));
    w.Bytes(data);
    return out;
}

QByteArray Sized(const QByteArray& data) {
    QByteArray out;
    out.append(char(data.size()));
    out.append(data);
    return out;
}

QByteArray LittleEndian(quint64 v, int bytes) {
    QByteArray out;
    ByteWriter(out).Le(v, bytes);
    return out;
}

QString Describe(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::String: return QStringLiteral("\"%1\"").arg(v.toString().left(40));
    case QJsonValue::Double: {
        if (const auto exact = ExactInteger(v)) return QString::number(*exact);
        return QString::number(v.toDouble(), 'g', 17);
    }
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default: return QStringLiteral("this value");
    }
}

qint64 ToInteger(const QJsonValue& v, qint64 min, qint64 max) {
    qint64 n = 0;
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (d != std::floor(d)) Fail(Describe(v) + QStringLiteral(" is not an integer"));
        const auto exact = ExactInteger(v);
        if (!exact) Fail(Describe(v) + QStringLiteral(" is out of range"));
        n = *exact;
    } else if (v.isString()) {
        bool ok = false;
        n = v.toString().trimmed().toLongLong(&ok);
        if (!ok) Fail(Describe(v) + QStringLiteral(" is not an integer"));
    } else if (v.isBool()) {
        n = v.toBool() ? 1 : 0;
    } else {
        Fail(QStringLiteral("expected an integer"));
    }
    if (n < min || n > max) Fail(Describe(v) + QStringLiteral(" is out of range"));
    return n;
}

double ToDouble(const QJsonValue& v) {
    if (v.isDouble()) return v.toDouble();
    if (v.isString()) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(d)) return d;
    }
    Fail(Describe(v) + QStringLiteral(" is not a number"));
}

QString NumberText(const QJsonValue& v) {
    if (const auto exact = ExactInteger(v)) return QString::number(*exact);
    if (v.isDouble()) return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (v.isString()) return v.toString().trimmed();
    Fail(QStringLiteral("expected a number"));
}

using u128 = unsigned __int128;

// An exact decimal text scaled to `scale` digits after the point, rounded half
// away from zero; fails past `precision` digits.
std::pair<bool, u128> ScaledDecimal(const QString& text, int precision, int scale) {
    static const QRegularExpression re(QStringLiteral(R"(^([+-])?(\d*)(?:\.(\d*))?(?:[eE]([+-]?\d+))?$)"));
    const auto m = re.match(text);
    if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(3).isEmpty()))
        Fail(QStringLiteral("\"%1\" is not a decimal number").arg(text));
    const bool negative = m.captured(1) == QStringLiteral("-");
    QString digits = m.captured(2) + m.captured(3);
    int exponent = -int(m.captured(3).size());
    if (!m.captured(4).isEmpty()) exponent += m.captured(4).toInt();
    // Now value = digits * 10^exponent; bring it to 10^-scale.
    int shift = exponent + scale;
    bool roundUp = false;
    if (shift < 0) {
        const qsizetype drop = std::min<qsizetype>(-shift, digits.size());
        const QString dropped = digits.right(drop);
        digits.chop(drop);
        roundUp = -shift <= dropped.size() && !dropped.isEmpty() && dropped[0] >= QLatin1Char('5');
        shift = 0;
    }
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0'))) digits.remove(0, 1);
    if (digits.isEmpty()) digits = QStringLiteral("0");
    if (digits != QStringLiteral("0") && digits.size() + shift > precision)
        Fail(QStringLiteral("\"%1\" has more digits than precision %2 allows").arg(text).arg(precision));
    u128 value = 0;
    for (QChar c : digits) value = value * 10 + u128(c.unicode() - '0');
    for (int i = 0; i < shift; ++i) value *= 10;
    if (roundUp) value += 1;
    u128 limit = 1;
    for (int i = 0; i < precision; ++i) limit *= 10;
    if (value >= limit) Fail(QStringLiteral("\"%1\" is out of range for precision %2").arg(text).arg(precision));
    return {negative && value != 0, value};
}

int DecimalBytes(int precision) {
    if (precision <= 9) return 4;
    if (precision <= 19) return 8;
    if (precision <= 28) return 12;
    return 16;
}

qint64 RoundDiv(qint64 a, qint64 b) { return (a + b / 2) / b; }

constexpr qint64 kTicksPerDay = 864000000000LL;
constexpr qint64 kMaxDays = 3652058;  // 9999-12-31 counted from 0001-01-01
constexpr qint64 kDays1900 = 693595;  // 1900-01-01 counted from 0001-01-01

DateTimeParts RequireDateTime(const QJsonValue& v) {
    if (!v.isString()) Fail(QStringLiteral("expected a date text"));
    auto parts = ParseDateTimeText(v.toString());
    if (!parts) Fail(Describe(v) + QStringLiteral(" is not a date and time"));
    return *parts;
}

// Time of day in units of 10^-scale seconds, and the days it carried over.
std::pair<qint64, qint64> ScaledTime(qint64 ticks, int scale) {
    const qint64 unit = Pow10(7 - scale);
    qint64 units = RoundDiv(ticks, unit);
    const qint64 perDay = 86400 * Pow10(scale);
    if (units >= perDay) return {units - perDay, 1};
    return {units, 0};
}

QByteArray TimeValue(qint64 units, int scale) { return LittleEndian(quint64(units), TimeBytes(scale)); }

QByteArray DateValue(qint64 days) {
    if (days < 0 || days > kMaxDays) Fail(QStringLiteral("date out of range"));
    return LittleEndian(quint64(days), 3);
}

QByteArray TextBytes(const ColumnType& t, const QJsonValue& v) {
    if (!v.isString()) Fail(QStringLiteral("expected a text"));
    auto bytes = EncodeCodePage(v.toString(), t.collation->codePage);
    if (!bytes) Fail(Describe(v) + QStringLiteral(" has characters outside code page %1").arg(t.collation->codePage));
    return *bytes;
}

QByteArray BinaryBytes(const QJsonValue& v) {
    static const QString prefix = QStringLiteral("base64:");
    if (!v.isString() || !v.toString().startsWith(prefix)) Fail(QStringLiteral("expected \"base64:...\""));
    auto r = QByteArray::fromBase64Encoding(v.toString().mid(prefix.size()).toLatin1(),
                                            QByteArray::AbortOnBase64DecodingErrors);
    if (!r) Fail(Describe(v) + QStringLiteral(" is not valid base64"));
    return *r;
}

void CheckLength(const ColumnType& t, qsizetype units) {
    if (!t.IsMax() && units > t.length)
        Fail(QStringLiteral("value of %1 is longer than the column's %2").arg(units).arg(t.length));
}

} // namespace

QByteArray Collation::Bytes() const {
    QByteArray out;
    ByteWriter w(out);
    w.U32((lcid & 0xFFFFF) | (quint32(flags) << 20));
    w.U8(sortId);
    return out;
}

const Collation* FindCollation(const QString& name) {
    for (const auto& c : Collations())
        if (c.name.compare(name, Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
}

const Collation& DefaultCollation() { return Collations()[0]; }

int CodePageOfCollation(const QByteArray& bytes) {
    if (bytes.size() != 5) return 1252;
    ByteReader r(bytes);
    const quint32 info = r.U32();
    const quint8 sortId = r.U8();
    constexpr quint32 kUtf8 = 1u << 26;
    if (info & kUtf8) return 65001;
    for (const auto& c : Collations())
        if (c.lcid == (info & 0xFFFFF) && c.sortId == sortId) return c.codePage;
    return 1252;
}

std::optional<QByteArray> EncodeCodePage(const QString& text, int codePage) {
    return Iconv(text.toUtf8(), CodePageName(codePage).constData(), "UTF-8");
}

std::optional<QString> DecodeCodePage(const QByteArray& bytes, int codePage) {
    auto utf8 = Iconv(bytes, "UTF-8", CodePageName(codePage).constData());
    if (!utf8) return std::nullopt;
    return QString::fromUtf8(*utf8);
}

std::optional<DateTimeParts> ParseDateTimeText(const QString& text) {
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,7}))?)?)?\s*(Z|[+-]\d{2}:\d{2})?\s*$)"));
    const auto m = re.match(text);
    if (!m.hasMatch()) {
        // A time of day alone, for time columns.
        static const QRegularExpression timeOnly(QStringLiteral(R"(^\s*(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,7}))?)?\s*$)"));
        const auto t = timeOnly.match(text);
        if (!t.hasMatch()) return std::nullopt;
        const int h = t.captured(1).toInt(), mi = t.captured(2).toInt(), s = t.captured(3).toInt();
        if (h > 23 || mi > 59 || s > 59) return std::nullopt;
        DateTimeParts p;
        p.hasTime = true;
        p.ticks = (qint64(h) * 3600 + mi * 60 + s) * 10000000LL +
                  t.captured(4).leftJustified(7, QLatin1Char('0')).toLongLong();
        p.days = -1;
        return p;
    }
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid() || date.year() < 1) return std::nullopt;
    DateTimeParts p;
    p.days = date.toJulianDay() - QDate(1, 1, 1).toJulianDay();
    if (!m.captured(4).isEmpty()) {
        const int h = m.captured(4).toInt(), mi = m.captured(5).toInt(), s = m.captured(6).toInt();
        if (h > 23 || mi > 59 || s > 59) return std::nullopt;
        p.hasTime = true;
        p.ticks = (qint64(h) * 3600 + mi * 60 + s) * 10000000LL +
                  m.captured(7).leftJustified(7, QLatin1Char('0')).toLongLong();
    }
    const QString offset = m.captured(8);
    if (offset == QStringLiteral("Z")) {
        p.offsetMinutes = 0;
    } else if (!offset.isEmpty()) {
        const int oh = offset.mid(1, 2).toInt(), om = offset.mid(4, 2).toInt();
        if (oh > 14 || om > 59 || oh * 60 + om > 14 * 60) return std::nullopt;
        p.offsetMinutes = (offset[0] == QLatin1Char('-') ? -1 : 1) * (oh * 60 + om);
    }
    return p;
}

ColumnType ParseColumnType(const QString& declaration, const Collation& defaultCollation) {
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*(\w+)\s*(?:\(\s*(max|\d+)\s*(?:,\s*(\d+)\s*)?\))?\s*(?:collate\s+(\w+))?\s*(not\s+null|null)?\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(declaration);
    if (!m.hasMatch()) Fail(QStringLiteral("\"%1\" is not a type declaration").arg(declaration));
    const QString name = m.captured(1).toLower();
    const QString arg1 = m.captured(2).toLower();
    const QString arg2 = m.captured(3);
    const bool hasArgs = !arg1.isEmpty();

    struct Named { const char* name; TypeKind kind; };
    static constexpr Named kinds[] = {
        {"tinyint", TypeKind::TinyInt}, {"smallint", TypeKind::SmallInt}, {"int", TypeKind::Int},
        {"bigint", TypeKind::BigInt}, {"bit", TypeKind::Bit}, {"real", TypeKind::Real},
        {"float", TypeKind::Float}, {"decimal", TypeKind::Decimal}, {"numeric", TypeKind::Numeric},
        {"money", TypeKind::Money}, {"smallmoney", TypeKind::SmallMoney}, {"datetime", TypeKind::DateTime},
        {"smalldatetime", TypeKind::SmallDateTime}, {"date", TypeKind::Date}, {"time", TypeKind::Time},
        {"datetime2", TypeKind::DateTime2}, {"datetimeoffset", TypeKind::DateTimeOffset},
        {"char", TypeKind::Char}, {"varchar", TypeKind::VarChar}, {"text", TypeKind::Text},
        {"nchar", TypeKind::NChar}, {"nvarchar", TypeKind::NVarChar}, {"ntext", TypeKind::NText},
        {"binary", TypeKind::Binary}, {"varbinary", TypeKind::VarBinary}, {"image", TypeKind::Image},
        {"uniqueidentifier", TypeKind::UniqueIdentifier}, {"xml", TypeKind::Xml},
    };
    ColumnType t;
    bool found = false;
    for (const auto& k : kinds) {
        if (name == QLatin1String(k.name)) {
            t.kind = k.kind;
            found = true;
        }
    }
    if (!found) Fail(QStringLiteral("unknown type \"%1\"").arg(m.captured(1)));
    t.nullable = !m.captured(5).toLower().startsWith(QStringLiteral("not"));

    const bool isMaxArg = arg1 == QStringLiteral("max");
    const int n1 = isMaxArg ? 0 : arg1.toInt();
    auto noArgs = [&] {
        if (hasArgs) Fail(QStringLiteral("type \"%1\" takes no length").arg(name));
    };
    switch (t.kind) {
    case TypeKind::Float:
        if (hasArgs) {
            if (isMaxArg || !arg2.isEmpty() || n1 < 1 || n1 > 53) Fail(QStringLiteral("float takes 1 to 53"));
            if (n1 <= 24) t.kind = TypeKind::Real;
        }
        break;
    case TypeKind::Decimal:
    case TypeKind::Numeric:
        t.precision = hasArgs ? n1 : 18;
        t.scale = arg2.isEmpty() ? 0 : arg2.toInt();
        if (isMaxArg || t.precision < 1 || t.precision > 38 || t.scale > t.precision)
            Fail(QStringLiteral("\"%1\": precision 1 to 38 and scale up to the precision").arg(declaration));
        break;
    case TypeKind::Time:
    case TypeKind::DateTime2:
    case TypeKind::DateTimeOffset:
        t.scale = hasArgs ? n1 : 7;
        if (isMaxArg || !arg2.isEmpty() || t.scale > 7) Fail(QStringLiteral("\"%1\": scale 0 to 7").arg(declaration));
        break;
    case TypeKind::Char:
    case TypeKind::VarChar:
    case TypeKind::Binary:
    case TypeKind::VarBinary:
    case TypeKind::NChar:
    case TypeKind::NVarChar: {
        const bool wide = t.kind == TypeKind::NChar || t.kind == TypeKind::NVarChar;
        const bool fixed = t.kind == TypeKind::Char || t.kind == TypeKind::NChar || t.kind == TypeKind::Binary;
        if (!arg2.isEmpty()) Fail(QStringLiteral("\"%1\" takes one length").arg(declaration));
        if (isMaxArg) {
            if (fixed) Fail(QStringLiteral("\"%1\" cannot be max").arg(declaration));
            t.length = ColumnType::kMax;
        } else {
            t.length = hasArgs ? n1 : 1;
            if (t.length < 1 || t.length > (wide ? 4000 : 8000)) Fail(QStringLiteral("\"%1\": length out of range").arg(declaration));
        }
        break;
    }
    default:
        noArgs();
        break;
    }
    const bool hasCollation = t.kind == TypeKind::Char || t.kind == TypeKind::VarChar || t.kind == TypeKind::Text ||
                              t.kind == TypeKind::NChar || t.kind == TypeKind::NVarChar || t.kind == TypeKind::NText;
    if (!m.captured(4).isEmpty()) {
        if (!hasCollation) Fail(QStringLiteral("\"%1\" cannot have a collation").arg(declaration));
        t.collation = FindCollation(m.captured(4));
        if (!t.collation) Fail(QStringLiteral("unknown collation \"%1\"").arg(m.captured(4)));
    } else if (hasCollation) {
        t.collation = &defaultCollation;
    }
    return t;
}

void WriteTypeInfo(QByteArray& out, const ColumnType& t) {
    ByteWriter w(out);
    auto fixedOr = [&](quint8 fixed, quint8 nullable, quint8 size) {
        if (t.nullable) {
            w.U8(nullable);
            w.U8(size);
        } else {
            w.U8(fixed);
        }
    };
    auto shortLen = [&](quint8 type, int maxBytes) {
        w.U8(type);
        w.U16(t.IsMax() ? 0xFFFF : quint16(maxBytes));
    };
    switch (t.kind) {
    case TypeKind::TinyInt: fixedOr(0x30, 0x26, 1); break;
    case TypeKind::SmallInt: fixedOr(0x34, 0x26, 2); break;
    case TypeKind::Int: fixedOr(0x38, 0x26, 4); break;
    case TypeKind::BigInt: fixedOr(0x7F, 0x26, 8); break;
    case TypeKind::Bit: fixedOr(0x32, 0x68, 1); break;
    case TypeKind::Real: fixedOr(0x3B, 0x6D, 4); break;
    case TypeKind::Float: fixedOr(0x3E, 0x6D, 8); break;
    case TypeKind::Money: fixedOr(0x3C, 0x6E, 8); break;
    case TypeKind::SmallMoney: fixedOr(0x7A, 0x6E, 4); break;
    case TypeKind::DateTime: fixedOr(0x3D, 0x6F, 8); break;
    case TypeKind::SmallDateTime: fixedOr(0x3A, 0x6F, 4); break;
    case TypeKind::Decimal:
    case TypeKind::Numeric:
        w.U8(t.kind == TypeKind::Decimal ? 0x6A : 0x6C);
        w.U8(quint8(1 + DecimalBytes(t.precision)));
        w.U8(quint8(t.precision));
        w.U8(quint8(t.scale));
        break;
    case TypeKind::Date: w.U8(0x28); break;
    case TypeKind::Time: w.U8(0x29); w.U8(quint8(t.scale)); break;
    case TypeKind::DateTime2: w.U8(0x2A); w.U8(quint8(t.scale)); break;
    case TypeKind::DateTimeOffset: w.U8(0x2B); w.U8(quint8(t.scale)); break;
    case TypeKind::UniqueIdentifier: w.U8(0x24); w.U8(16); break;
    case TypeKind::Char: shortLen(0xAF, t.length); w.Bytes(t.collation->Bytes()); break;
    case TypeKind::VarChar: shortLen(0xA7, t.length); w.Bytes(t.collation->Bytes()); break;
    case TypeKind::NChar: shortLen(0xEF, t.length * 2); w.Bytes(t.collation->Bytes()); break;
    case TypeKind::NVarChar: shortLen(0xE7, t.length * 2); w.Bytes(t.collation->Bytes()); break;
    case TypeKind::Binary: shortLen(0xAD, t.length); break;
    case TypeKind::VarBinary: shortLen(0xA5, t.length); break;
    case TypeKind::Text: w.U8(0x23); w.U32(0x7FFFFFFF); w.Bytes(t.collation->Bytes()); break;
    case TypeKind::NText: w.U8(0x63); w.U32(0x7FFFFFFE); w.Bytes(t.collation->Bytes()); break;
    case TypeKind::Image: w.U8(0x22); w.U32(0x7FFFFFFF); break;
    case TypeKind::Xml: w.U8(0xF1); w.U8(0); break;
    }
}

QByteArray EncodeNull(const ColumnType& t) {
    if (!t.nullable) Fail(QStringLiteral("NULL in a column declared NOT NULL"));
    if (t.IsPlp()) return QByteArray(8, '\xFF');
    switch (t.kind) {
    case TypeKind::Char:
    case TypeKind::VarChar:
    case TypeKind::NChar:
    case TypeKind::NVarChar:
    case TypeKind::Binary:
    case TypeKind::VarBinary:
        return QByteArray(2, '\xFF');
    default:
        // One length byte of zero: the nullable fixed types, decimals, dates,
        // GUIDs, and the missing text pointer of text, ntext and image.
        return QByteArray(1, '\0');
    }
}

QByteArray EncodeValue(const ColumnType& t, const QJsonValue& v) {
    // Fixed-length types carry no length byte.
    auto fixedOr = [&](const QByteArray& data) { return t.nullable ? Sized(data) : data; };
    switch (t.kind) {
    case TypeKind::TinyInt: return fixedOr(LittleEndian(quint64(ToInteger(v, 0, 255)), 1));
    case TypeKind::SmallInt: return fixedOr(LittleEndian(quint64(ToInteger(v, -32768, 32767)), 2));
    case TypeKind::Int:
        return fixedOr(LittleEndian(quint64(ToInteger(v, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max())), 4));
    case TypeKind::BigInt:
        return fixedOr(LittleEndian(quint64(ToInteger(v, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max())), 8));
    case TypeKind::Bit: return fixedOr(LittleEndian(quint64(ToInteger(v, 0, 1)), 1));
    case TypeKind::Real: {
        const float f = float(ToDouble(v));
        quint32 bits;
        std::memcpy(&bits, &f, 4);
        return fixedOr(LittleEndian(bits, 4));
    }
    case TypeKind::Float: {
        const double d = ToDouble(v);
        quint64 bits;
        std::memcpy(&bits, &d, 8);
        return fixedOr(LittleEndian(bits, 8));
    }
    case TypeKind::Decimal:
    case TypeKind::Numeric: {
        const auto [negative, magnitude] = ScaledDecimal(NumberText(v), t.precision, t.scale);
        QByteArray data;
        data.append(char(negative ? 0 : 1));
        const int bytes = DecimalBytes(t.precision);
        for (int i = 0; i < bytes; ++i) data.append(char(quint8(magnitude >> (8 * i))));
        return Sized(data);
    }
    case TypeKind::Money:
    case TypeKind::SmallMoney: {
        const bool small = t.kind == TypeKind::SmallMoney;
        const auto [negative, magnitude] = ScaledDecimal(NumberText(v), 19, 4);
        const u128 limit = small ? u128(2147483647) + (negative ? 1 : 0)
                                 : u128(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
        if (magnitude > limit) Fail(Describe(v) + QStringLiteral(" is out of range for money"));
        const qint64 value = negative ? -qint64(magnitude - 1) - 1 : qint64(magnitude);
        if (small) return fixedOr(LittleEndian(quint64(value), 4));
        QByteArray data;
        ByteWriter w(data);
        w.U32(quint32(quint64(value) >> 32));
        w.U32(quint32(quint64(value) & 0xFFFFFFFF));
        return fixedOr(data);
    }
    case TypeKind::DateTime: {
        const auto p = RequireDateTime(v);
        if (p.days < 0 || p.offsetMinutes) Fail(Describe(v) + QStringLiteral(" is not a datetime"));
        qint64 days = p.days - kDays1900;
        qint64 ticks = RoundDiv(p.ticks * 3, 100000);
        if (ticks >= 300LL * 86400) {
            ticks -= 300LL * 86400;
            ++days;
        }
        if (days < -53690 || days > 2958463) Fail(Describe(v) + QStringLiteral(" is out of range for datetime"));
        QByteArray data;
        ByteWriter w(data);
        w.U32(quint32(qint32(days)));
        w.U32(quint32(ticks));
        return fixedOr(data);
    }
    case TypeKind::SmallDateTime: {
        const auto p = RequireDateTime(v);
        if (p.days < 0 || p.offsetMinutes) Fail(Describe(v) + QStringLiteral(" is not a smalldatetime"));
        qint64 days = p.days - kDays1900;
        qint64 minutes = RoundDiv(p.ticks, 600000000LL);
        if (minutes >= 1440) {
            minutes -= 1440;
            ++days;
        }
        if (days < 0 || days > 65535) Fail(Describe(v) + QStringLiteral(" is out of range for smalldatetime"));
        QByteArray data;
        ByteWriter w(data);
        w.U16(quint16(days));
        w.U16(quint16(minutes));
        return fixedOr(data);
    }
    case TypeKind::Date: {
        const auto p = RequireDateTime(v);
        // A date and time stands for its day.
        if (p.days < 0 || p.offsetMinutes) Fail(Describe(v) + QStringLiteral(" is not a date"));
        return Sized(DateValue(p.days));
    }
    case TypeKind::Time: {
        if (!v.isString()) Fail(QStringLiteral("expected a time text"));
        const auto p = ParseDateTimeText(v.toString());
        if (!p || p->days >= 0 || p->offsetMinutes) Fail(Describe(v) + QStringLiteral(" is not a time"));
        const auto [units, carry] = ScaledTime(p->ticks, t.scale);
        if (carry) Fail(Describe(v) + QStringLiteral(" rounds past midnight"));
        return Sized(TimeValue(units, t.scale));
    }
    case TypeKind::DateTime2:
    case TypeKind::DateTimeOffset: {
        const auto p = RequireDateTime(v);
        if (p.days < 0) Fail(Describe(v) + QStringLiteral(" is not a date and time"));
        const bool withOffset = t.kind == TypeKind::DateTimeOffset;
        if (!withOffset && p.offsetMinutes) Fail(Describe(v) + QStringLiteral(" has an offset; datetime2 takes none"));
        const int offset = p.offsetMinutes.value_or(0);
        // datetimeoffset travels as UTC with the offset beside it.
        qint64 total = p.days * kTicksPerDay + p.ticks - (withOffset ? qint64(offset) * 600000000LL : 0);
        if (total < 0) Fail(Describe(v) + QStringLiteral(" is out of range"));
        qint64 days = total / kTicksPerDay;
        const auto [units, carry] = ScaledTime(total % kTicksPerDay, t.scale);
        days += carry;
        QByteArray data = TimeValue(units, t.scale) + DateValue(days);
        if (withOffset) data += LittleEndian(quint64(quint16(qint16(offset))), 2);
        return Sized(data);
    }
    case TypeKind::UniqueIdentifier: {
        if (!v.isString()) Fail(QStringLiteral("expected a GUID text"));
        const QUuid id = QUuid::fromString(v.toString().trimmed());
        if (id.isNull() && v.toString().trimmed() != QStringLiteral("00000000-0000-0000-0000-000000000000"))
            Fail(Describe(v) + QStringLiteral(" is not a GUID"));
        QByteArray data;
        ByteWriter w(data);
        w.U32(id.data1);
        w.U16(id.data2);
        w.U16(id.data3);
        w.Bytes(reinterpret_cast<const char*>(id.data4), 8);
        return Sized(data);
    }
    case TypeKind::Char:
    case TypeKind::VarChar:
    case TypeKind::Text: {
        QByteArray bytes = TextBytes(t, v);
        if (t.kind == TypeKind::Text) return LargeObject(bytes);
        CheckLength(t, bytes.size());
        if (t.kind == TypeKind::Char) bytes = bytes.leftJustified(t.length, ' ');
        return t.IsMax() ? Plp(bytes) : ShortLength(bytes);
    }
    case TypeKind::NChar:
    case TypeKind::NVarChar:
    case TypeKind::NText:
    case TypeKind::Xml: {
        if (!v.isString()) Fail(QStringLiteral("expected a text"));
        QString s = v.toString();
        if (t.kind == TypeKind::NText) return LargeObject(Utf16Bytes(s));
        if (t.kind == TypeKind::Xml) return Plp(Utf16Bytes(s));
        CheckLength(t, s.size());
        if (t.kind == TypeKind::NChar) s = s.leftJustified(t.length, QLatin1Char(' '));
        return t.IsMax() ? Plp(Utf16Bytes(s)) : ShortLength(Utf16Bytes(s));
    }
    case TypeKind::Binary:
    case TypeKind::VarBinary:
    case TypeKind::Image: {
        QByteArray bytes = BinaryBytes(v);
        if (t.kind == TypeKind::Image) return LargeObject(bytes);
        CheckLength(t, bytes.size());
        if (t.kind == TypeKind::Binary) bytes = bytes.leftJustified(t.length, '\0');
        return t.IsMax() ? Plp(bytes) : ShortLength(bytes);
    }
    }
    Fail(QStringLiteral("unsupported type"));
}

} // namespace quillmar::sqlsim
