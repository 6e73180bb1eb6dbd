#include "tds/rpc.h"

#include "base/errors.h"
#include "tds/bytes.h"
#include "tds/collation.h"
#include "tds/sql_batch.h"
#include "tds/types/type_info.h"

#include <QRegularExpression>
#include <QSet>

#include <iconv.h>

#include <array>
#include <cmath>
#include <cstring>
#include <variant>

namespace quillmar::tds {

namespace {

using u128 = unsigned __int128;

constexpr uint16_t kExecuteSqlId = 10;
constexpr int kMaxNVarChar = 4000;
constexpr int kMaxBytes = 8000;
constexpr int kMaxNameChars = 128;
constexpr int kMaxOffsetMinutes = 14 * 60;

const char* TypeName(SqlDbType type) {
    switch (type) {
    case SqlDbType::Int: return "int";
    case SqlDbType::BigInt: return "bigint";
    case SqlDbType::Bit: return "bit";
    case SqlDbType::Float: return "float";
    case SqlDbType::Decimal: return "decimal";
    case SqlDbType::NVarChar: return "nvarchar";
    case SqlDbType::VarChar: return "varchar";
    case SqlDbType::DateTime: return "datetime";
    case SqlDbType::DateTime2: return "datetime2";
    case SqlDbType::Date: return "date";
    case SqlDbType::DateTimeOffset: return "datetimeoffset";
    case SqlDbType::UniqueIdentifier: return "uniqueidentifier";
    case SqlDbType::VarBinary: return "varbinary";
    }
    return "?";
}

[[noreturn]] void Refuse(const QString& parameter, const QString& problem) {
    throw ArgumentError(QStringLiteral("The parameter %1 %2.").arg(parameter, problem), parameter);
}

void RequireSize(int size, int max) {
    if (size != SqlParameter::kMax && (size < 1 || size > max))
        throw ArgumentError(QStringLiteral("The size must be from 1 to %1, or max.").arg(max), QStringLiteral("size"));
}

void RequireScale(uint8_t scale) {
    if (scale > 7) throw ArgumentError(QStringLiteral("The scale must be from 0 to 7."), QStringLiteral("scale"));
}

template <typename T>
SqlValue Optional(const std::optional<T>& value) {
    if (!value) return std::monostate{};
    return SqlValue(*value);
}

SqlParameter Make(QString name, SqlDbType type, SqlValue value, int size = 0, uint8_t precision = 0, uint8_t scale = 0) {
    SqlParameter p;
    p.name = std::move(name);
    p.type = type;
    p.size = size;
    p.precision = precision;
    p.scale = scale;
    p.value = std::move(value);
    return p;
}

int DecimalBytes(int precision) { return precision <= 9 ? 4 : precision <= 19 ? 8 : precision <= 28 ? 12 : 16; }

u128 WidePow10(int n) {
    u128 v = 1;
    while (n-- > 0) v *= 10;
    return v;
}

// ---------------------------------------------------------------- text

std::optional<QByteArray> EncodeCp1252(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out.append(char(c));
            continue;
        }
        const auto* at = std::find(kCp1252High.begin(), kCp1252High.end(), c);
        if (at == kCp1252High.end()) return std::nullopt;
        out.append(char(0x80 + (at - kCp1252High.begin())));
    }
    return out;
}

std::optional<QByteArray> EncodeWithIconv(const QString& text, int codePage) {
    const QByteArray name = "CP" + QByteArray::number(codePage);
    iconv_t cd = iconv_open(name.constData(), "UTF-16LE");
    if (cd == iconv_t(-1)) return std::nullopt;
    QByteArray input(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    QByteArray out(text.size() * 4 + 16, Qt::Uninitialized);
    char* in = input.data();
    size_t inLeft = size_t(input.size());
    char* dst = out.data();
    size_t outLeft = size_t(out.size());
    const size_t done = iconv(cd, &in, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    // A character the page lacks fails the conversion: nothing is replaced.
    if (done == size_t(-1) || inLeft != 0) return std::nullopt;
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

std::optional<QByteArray> EncodeCodePage(const QString& text, int codePage) {
    switch (codePage) {
    case 1252: return EncodeCp1252(text);
    case 65001: return text.toUtf8();
    default: return EncodeWithIconv(text, codePage);
    }
}

QByteArray Utf16(const QString& text) { return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2); }

// ---------------------------------------------------------------- writers

void WriteCollation(ByteWriter& w, const Collation& collation) {
    w.U32(collation.info);
    w.U8(collation.sortId);
}

// A value of a max type: its length, one chunk, the terminator.
void WritePlp(ByteWriter& w, const QByteArray* bytes) {
    if (!bytes) {
        w.U64(~uint64_t(0));
        return;
    }
    w.U64(uint64_t(bytes->size()));
    if (!bytes->isEmpty()) {
        w.U32(uint32_t(bytes->size()));
        w.Bytes(bytes->constData(), size_t(bytes->size()));
    }
    w.U32(0);
}

// TYPE_INFO and value of a short or max length type.
void WriteVariable(ByteWriter& w, uint8_t wireType, int maxBytes, const Collation* collation, const QByteArray* bytes) {
    w.U8(wireType);
    w.U16(maxBytes == SqlParameter::kMax ? 0xFFFF : uint16_t(maxBytes));
    if (collation) WriteCollation(w, *collation);
    if (maxBytes == SqlParameter::kMax) {
        WritePlp(w, bytes);
    } else if (!bytes) {
        w.U16(0xFFFF);
    } else {
        w.U16(uint16_t(bytes->size()));
        w.Bytes(bytes->constData(), size_t(bytes->size()));
    }
}

// TYPE_INFO and value of a type with a one-byte length (0 is NULL).
void WriteSized(ByteWriter& w, std::initializer_list<uint8_t> typeInfo, const QByteArray* bytes) {
    for (uint8_t b : typeInfo) w.U8(b);
    if (!bytes) {
        w.U8(0);
        return;
    }
    w.U8(uint8_t(bytes->size()));
    w.Bytes(bytes->constData(), size_t(bytes->size()));
}

QByteArray Le(uint64_t v, int bytes) {
    QByteArray out;
    for (int i = 0; i < bytes; ++i) out.append(char(uint8_t(v >> (8 * i))));
    return out;
}

// Ticks of a day as units of 10^-scale seconds, rounded half up; the day
// carries over when they round to midnight.
std::pair<uint64_t, int64_t> TimeUnits(int64_t ticksOfDay, int scale) {
    const int64_t unit = int64_t(WidePow10(7 - scale));
    uint64_t units = uint64_t((ticksOfDay + unit / 2) / unit);
    const uint64_t perDay = uint64_t(86'400) * uint64_t(WidePow10(scale));
    if (units >= perDay) return {units - perDay, 1};
    return {units, 0};
}

// time(n) then date of a tick count since 0001-01-01.
std::optional<QByteArray> TimeAndDate(int64_t ticks, int scale) {
    if (ticks < 0) return std::nullopt;
    int64_t days = ticks / kTicksPerDay;
    const auto [units, carry] = TimeUnits(ticks % kTicksPerDay, scale);
    days += carry;
    if (days > kMaxDay) return std::nullopt;
    return Le(units, TimeBytesForScale(scale)) + Le(uint64_t(days), 3);
}

// The decimal's magnitude at the declared scale, rounded half away from
// zero; none when it needs more digits than the precision.
std::optional<u128> Rescaled(const SqlDecimal& d, int precision, int scale) {
    u128 magnitude = (u128(d.high) << 64) | d.low;
    if (d.scale > 38) return std::nullopt;
    if (d.scale > scale) {
        const u128 divisor = WidePow10(d.scale - scale);
        const u128 rest = magnitude % divisor;
        magnitude /= divisor;
        if (rest * 2 >= divisor) magnitude += 1;
    } else {
        for (int i = d.scale; i < scale; ++i) {
            if (magnitude > (~u128(0)) / 10) return std::nullopt;
            magnitude *= 10;
        }
    }
    if (magnitude >= WidePow10(precision)) return std::nullopt;
    return magnitude;
}

template <typename T>
const T* ValueAs(const SqlParameter& p) {
    if (IsNull(p.value)) return nullptr;
    const T* v = std::get_if<T>(&p.value);
    if (!v) Refuse(p.name, QStringLiteral("holds a value that is not of its type %1").arg(QLatin1String(TypeName(p.type))));
    return v;
}

void WriteParameter(QByteArray& out, const SqlParameter& p, const Collation& collation) {
    ByteWriter w(out);
    w.U8(uint8_t(p.name.size()));
    w.Utf16(p.name);
    w.U8(0); // status: an input value
    switch (p.type) {
    case SqlDbType::Int: {
        const int32_t* v = ValueAs<int32_t>(p);
        const QByteArray bytes = v ? Le(uint32_t(*v), 4) : QByteArray();
        WriteSized(w, {WireType::IntN, 4}, v ? &bytes : nullptr);
        return;
    }
    case SqlDbType::BigInt: {
        const int64_t* v = ValueAs<int64_t>(p);
        const QByteArray bytes = v ? Le(uint64_t(*v), 8) : QByteArray();
        WriteSized(w, {WireType::IntN, 8}, v ? &bytes : nullptr);
        return;
    }
    case SqlDbType::Bit: {
        const bool* v = ValueAs<bool>(p);
        const QByteArray bytes = v ? Le(*v ? 1 : 0, 1) : QByteArray();
        WriteSized(w, {WireType::BitN, 1}, v ? &bytes : nullptr);
        return;
    }
    case SqlDbType::Float: {
        const double* v = ValueAs<double>(p);
        QByteArray bytes;
        if (v) {
            if (!std::isfinite(*v)) Refuse(p.name, QStringLiteral("is not a finite number"));
            uint64_t bits;
            std::memcpy(&bits, v, 8);
            bytes = Le(bits, 8);
        }
        WriteSized(w, {WireType::FloatN, 8}, v ? &bytes : nullptr);
        return;
    }
    case SqlDbType::Decimal: {
        const SqlDecimal* v = ValueAs<SqlDecimal>(p);
        const int length = DecimalBytes(p.precision);
        QByteArray bytes;
        if (v) {
            const auto magnitude = Rescaled(*v, p.precision, p.scale);
            if (!magnitude)
                Refuse(p.name, QStringLiteral("holds %1, which does not fit decimal(%2,%3)").arg(v->ToString()).arg(p.precision).arg(p.scale));
            bytes.append(char(v->negative && *magnitude != 0 ? 0 : 1));
            bytes += Le(uint64_t(*magnitude), std::min(length, 8));
            if (length > 8) bytes += Le(uint64_t(*magnitude >> 64), length - 8);
        }
        WriteSized(w, {WireType::DecimalN, uint8_t(length + 1), p.precision, p.scale}, v ? &bytes : nullptr);
        return;
    }
    case SqlDbType::NVarChar: {
        const QString* v = ValueAs<QString>(p);
        QByteArray bytes;
        if (v) {
            if (p.size != SqlParameter::kMax && v->size() > p.size)
                Refuse(p.name, QStringLiteral("holds %1 characters, more than its %2").arg(v->size()).arg(p.size));
            bytes = Utf16(*v);
        }
        WriteVariable(w, WireType::NVarChar, p.size == SqlParameter::kMax ? p.size : p.size * 2, &collation, v ? &bytes : nullptr);
        return;
    }
    case SqlDbType::VarChar: {
        const QString* v = ValueAs<QString>(p);
        QByteArray bytes;
        if (v) {
            const int codePage = collation.CodePage();
            const auto encoded = EncodeCodePage(*v, codePage);
            if (!encoded) Refuse(p.name, QStringLiteral("holds characters that code page %1 of the server's collation lacks").arg(codePage));
            if (p.size != SqlParameter::kMax && encoded->size() > p.size)
                Refuse(p.name, QStringLiteral("holds %1 bytes, more than its %2").arg(encoded->size()).arg(p.size));
            bytes = *encoded;
        }
        WriteVariable(w, WireType::BigVarChar, p.size, &collation, v ? &bytes : nullptr);
        return;
    }
    case SqlDbType::VarBinary: {
        const QByteArray* v = ValueAs<QByteArray>(p);
        if (v && p.size != SqlParameter::kMax && v->size() > p.size)
            Refuse(p.name, QStringLiteral("holds %1 bytes, more than its %2").arg(v->size()).arg(p.size));
        WriteVariable(w, WireType::BigVarBinary, p.size, nullptr, v);
        return;
    }
    case SqlDbType::DateTime: {
        const SqlDateTime* v = ValueAs<SqlDateTime>(p);
        QByteArray bytes;
        if (v) {
            // Days from 1900-01-01 and three-hundredths of a second, rounded
            // as SQL Server rounds a datetime.
            if (v->ticks < 0) Refuse(p.name, QStringLiteral("is out of the range of datetime"));
            int64_t days = v->ticks / kTicksPerDay - kDaysTo1900;
            int64_t units = ((v->ticks % kTicksPerDay) * 3 + 50'000) / 100'000;
            if (units >= 300 * 86'400) {
                units -= 300 * 86'400;
                ++days;
            }
            if (days < kMinDateTimeDay || days > kMaxDay - kDaysTo1900)
                Refuse(p.name, QStringLiteral("is out of the range of datetime (1753-01-01 to 9999-12-31)"));
            bytes = Le(uint32_t(int32_t(days)), 4) + Le(uint64_t(units), 4);
        }
        WriteSized(w, {WireType::DateTimeN, 8}, v ? &bytes : nullptr);
        return;
    }
    case SqlDbType::DateTime2: {
        const SqlDateTime* v = ValueAs<SqlDateTime>(p);
        std::optional<QByteArray> bytes;
        if (v) {
            bytes = TimeAndDate(v->ticks, p.scale);
            if (!bytes) Refuse(p.name, QStringLiteral("is out of the range of datetime2"));
        }
        WriteSized(w, {WireType::DateTime2N, p.scale}, v ? &*bytes : nullptr);
        return;
    }
    case SqlDbType::Date: {
        const SqlDate* v = ValueAs<SqlDate>(p);
        QByteArray bytes;
        if (v) {
            if (v->days < 0 || v->days > kMaxDay) Refuse(p.name, QStringLiteral("is out of the range of date"));
            bytes = Le(uint64_t(v->days), 3);
        }
        WriteSized(w, {WireType::DateN}, v ? &bytes : nullptr);
        return;
    }
    case SqlDbType::DateTimeOffset: {
        const SqlDateTimeOffset* v = ValueAs<SqlDateTimeOffset>(p);
        std::optional<QByteArray> bytes;
        if (v) {
            if (std::abs(v->offsetMinutes) > kMaxOffsetMinutes)
                Refuse(p.name, QStringLiteral("has an offset beyond 14 hours"));
            // UTC, with the offset it was written with beside it.
            bytes = TimeAndDate(v->utcTicks, p.scale);
            if (!bytes) Refuse(p.name, QStringLiteral("is out of the range of datetimeoffset"));
            *bytes += Le(uint16_t(v->offsetMinutes), 2);
        }
        WriteSized(w, {WireType::DateTimeOffsetN, p.scale}, v ? &*bytes : nullptr);
        return;
    }
    case SqlDbType::UniqueIdentifier: {
        const QUuid* v = ValueAs<QUuid>(p);
        QByteArray bytes;
        if (v) bytes = Le(v->data1, 4) + Le(v->data2, 2) + Le(v->data3, 2) + QByteArray(reinterpret_cast<const char*>(v->data4), 8);
        WriteSized(w, {WireType::Guid, 16}, v ? &bytes : nullptr);
        return;
    }
    }
    Refuse(p.name, QStringLiteral("has a type this client does not send"));
}

void CheckShape(const SqlParameter& p) {
    switch (p.type) {
    case SqlDbType::Decimal:
        if (p.precision < 1 || p.precision > 38 || p.scale > p.precision)
            Refuse(p.name, QStringLiteral("has a precision or scale decimal does not take"));
        return;
    case SqlDbType::NVarChar:
    case SqlDbType::VarChar:
    case SqlDbType::VarBinary: {
        const int max = p.type == SqlDbType::NVarChar ? kMaxNVarChar : kMaxBytes;
        if (p.size != SqlParameter::kMax && (p.size < 1 || p.size > max))
            Refuse(p.name, QStringLiteral("has a size %1 does not take").arg(QLatin1String(TypeName(p.type))));
        return;
    }
    case SqlDbType::DateTime2:
    case SqlDbType::DateTimeOffset:
        if (p.scale > 7) Refuse(p.name, QStringLiteral("has a scale above 7"));
        return;
    default:
        return;
    }
}

// The statement and the declarations: nvarchar, as max past 4,000 characters.
void WriteText(QByteArray& out, const QString& text, const Collation& collation) {
    ByteWriter w(out);
    w.U8(0); // by position
    w.U8(0);
    const QByteArray bytes = Utf16(text);
    WriteVariable(w, WireType::NVarChar, text.size() > kMaxNVarChar ? SqlParameter::kMax : kMaxNVarChar * 2, &collation, &bytes);
}

} // namespace

QString SqlParameter::Declaration() const {
    QString type = QLatin1String(TypeName(this->type));
    auto length = [this] { return size == kMax ? QStringLiteral("max") : QString::number(size); };
    switch (this->type) {
    case SqlDbType::Decimal: type += QStringLiteral("(%1,%2)").arg(precision).arg(scale); break;
    case SqlDbType::NVarChar:
    case SqlDbType::VarChar:
    case SqlDbType::VarBinary: type += QLatin1Char('(') + length() + QLatin1Char(')'); break;
    case SqlDbType::DateTime2:
    case SqlDbType::DateTimeOffset: type += QStringLiteral("(%1)").arg(scale); break;
    default: break;
    }
    return name + QLatin1Char(' ') + type;
}

SqlParameter SqlParameter::Int(QString name, std::optional<int32_t> value) {
    return Make(std::move(name), SqlDbType::Int, Optional(value));
}
SqlParameter SqlParameter::BigInt(QString name, std::optional<int64_t> value) {
    return Make(std::move(name), SqlDbType::BigInt, Optional(value));
}
SqlParameter SqlParameter::Bit(QString name, std::optional<bool> value) {
    return Make(std::move(name), SqlDbType::Bit, Optional(value));
}
SqlParameter SqlParameter::Float(QString name, std::optional<double> value) {
    return Make(std::move(name), SqlDbType::Float, Optional(value));
}
SqlParameter SqlParameter::Decimal(QString name, uint8_t precision, uint8_t scale, std::optional<SqlDecimal> value) {
    if (precision < 1 || precision > 38)
        throw ArgumentError(QStringLiteral("The precision must be from 1 to 38."), QStringLiteral("precision"));
    if (scale > precision) throw ArgumentError(QStringLiteral("The scale cannot exceed the precision."), QStringLiteral("scale"));
    return Make(std::move(name), SqlDbType::Decimal, Optional(value), 0, precision, scale);
}
SqlParameter SqlParameter::NVarChar(QString name, int size, std::optional<QString> value) {
    RequireSize(size, kMaxNVarChar);
    return Make(std::move(name), SqlDbType::NVarChar, Optional(value), size);
}
SqlParameter SqlParameter::VarChar(QString name, int size, std::optional<QString> value) {
    RequireSize(size, kMaxBytes);
    return Make(std::move(name), SqlDbType::VarChar, Optional(value), size);
}
SqlParameter SqlParameter::DateTime(QString name, std::optional<SqlDateTime> value) {
    return Make(std::move(name), SqlDbType::DateTime, Optional(value));
}
SqlParameter SqlParameter::DateTime2(QString name, uint8_t scale, std::optional<SqlDateTime> value) {
    RequireScale(scale);
    return Make(std::move(name), SqlDbType::DateTime2, Optional(value), 0, 0, scale);
}
SqlParameter SqlParameter::Date(QString name, std::optional<SqlDate> value) {
    return Make(std::move(name), SqlDbType::Date, Optional(value));
}
SqlParameter SqlParameter::DateTimeOffset(QString name, uint8_t scale, std::optional<SqlDateTimeOffset> value) {
    RequireScale(scale);
    return Make(std::move(name), SqlDbType::DateTimeOffset, Optional(value), 0, 0, scale);
}
SqlParameter SqlParameter::UniqueIdentifier(QString name, std::optional<QUuid> value) {
    return Make(std::move(name), SqlDbType::UniqueIdentifier, Optional(value));
}
SqlParameter SqlParameter::VarBinary(QString name, int size, std::optional<QByteArray> value) {
    RequireSize(size, kMaxBytes);
    return Make(std::move(name), SqlDbType::VarBinary, Optional(value), size);
}

QByteArray EncodeExecuteSql(const QString& text, const QList<SqlParameter>& parameters, uint64_t transactionDescriptor,
                            const Collation& collation) {
    if (parameters.size() > kMaxParameters)
        throw ArgumentError(QStringLiteral("A command takes at most %1 parameters; this one has %2.").arg(kMaxParameters).arg(parameters.size()),
                            QStringLiteral("parameters"));
    static const QRegularExpression identifier(QStringLiteral(R"(^@[\p{L}_#@$][\p{L}\p{N}_#@$]*$)"));
    QSet<QString> seen;
    QStringList declarations;
    declarations.reserve(parameters.size());
    for (const SqlParameter& p : parameters) {
        if (p.name.size() > kMaxNameChars || !identifier.match(p.name).hasMatch())
            throw ArgumentError(QStringLiteral("'%1' is not a parameter name: an @ and an identifier of up to 127 characters.").arg(p.name),
                                p.name);
        if (seen.contains(p.name.toLower())) Refuse(p.name, QStringLiteral("is given twice"));
        seen.insert(p.name.toLower());
        CheckShape(p);
        declarations.append(p.Declaration());
    }

    QByteArray out = EncodeAllHeaders(transactionDescriptor);
    ByteWriter w(out);
    w.U16(0xFFFF); // a well-known procedure, by number
    w.U16(kExecuteSqlId);
    w.U16(0); // option flags
    WriteText(out, text, collation);
    if (parameters.isEmpty()) return out;
    WriteText(out, declarations.join(QLatin1Char(',')), collation);
    for (const SqlParameter& p : parameters) WriteParameter(out, p, collation);
    return out;
}

} // namespace quillmar::tds
