#pragma once

// Column types of the simulator: a T-SQL type declaration read from a script
// ("decimal(38,6)", "nvarchar(max)", "int NOT NULL", "varchar(20) COLLATE
// Cyrillic_General_CI_AS"), its TYPE_INFO on the wire, and the encoding of
// script values (JSON numbers, strings, null) into TDS 7.4 column data.

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace quillmar::sqlsim {

struct Collation {
    QString name;
    quint32 lcid = 0;
    quint8 flags = 0;  // bit 0 ignore case, 1 accent, 2 kana, 3 width, 4 binary, 5 binary2
    quint8 sortId = 0;
    int codePage = 1252;

    // The five bytes that TYPE_INFO and ENVCHANGE carry.
    QByteArray Bytes() const;
};

// The collations scripts may name; none for an unknown name.
const Collation* FindCollation(const QString& name);
const Collation& DefaultCollation();
// The code page of the five collation bytes a client sends (a collation of
// the table above; UTF-8 when its flag is set; else 1252).
int CodePageOfCollation(const QByteArray& bytes);

// The bytes of a time part of the given fractional-second scale.
inline int TimeBytes(int scale) { return scale <= 2 ? 3 : scale <= 4 ? 4 : 5; }

inline qint64 Pow10(int n) {
    qint64 v = 1;
    while (n-- > 0) v *= 10;
    return v;
}

// Texts in a single-byte or double-byte Windows code page; none when a
// character has no form in it.
std::optional<QByteArray> EncodeCodePage(const QString& text, int codePage);
std::optional<QString> DecodeCodePage(const QByteArray& bytes, int codePage);

enum class TypeKind {
    TinyInt, SmallInt, Int, BigInt, Bit, Real, Float, Decimal, Numeric, Money, SmallMoney,
    DateTime, SmallDateTime, Date, Time, DateTime2, DateTimeOffset,
    Char, VarChar, Text, NChar, NVarChar, NText, Binary, VarBinary, Image,
    UniqueIdentifier, Xml,
};

struct ColumnType {
    static constexpr int kMax = -1;

    TypeKind kind = TypeKind::Int;
    int length = 0;     // characters of char/nchar types, bytes of binary types, kMax for (max)
    int precision = 0;  // decimal and numeric
    int scale = 0;      // decimal, numeric, and the fraction digits of time types
    bool nullable = true;
    const Collation* collation = nullptr;  // char, varchar and text types

    bool IsMax() const { return length == kMax; }
    // Values travel as partially length-prefixed chunks.
    bool IsPlp() const { return IsMax() || kind == TypeKind::Xml; }
    // Carries a table name in COLMETADATA (the old large-object types).
    bool HasTableName() const {
        return kind == TypeKind::Text || kind == TypeKind::NText || kind == TypeKind::Image;
    }
};

// Reads a declaration; throws FormatError naming what is wrong.
ColumnType ParseColumnType(const QString& declaration, const Collation& defaultCollation);

// Appends the TYPE_INFO of the column (without the table name of text types).
void WriteTypeInfo(QByteArray& out, const ColumnType& type);

// The whole number a script spelled out, exactly (past 2^53 too, where a
// double would round); none for a fraction, a number beyond 64 bits or a
// value that is not a number.
std::optional<qint64> ExactInteger(const QJsonValue& v);

// The column data of a non-null value, length prefix included; throws
// FormatError when the value does not fit the type.
QByteArray EncodeValue(const ColumnType& type, const QJsonValue& value);

// The column data of NULL in a ROW token; throws FormatError for a column
// declared NOT NULL.
QByteArray EncodeNull(const ColumnType& type);

// Days since 0001-01-01 and 100-ns ticks since midnight of a date and time
// text such as "2026-12-01T06:00:00.1234567", with an offset in minutes when
// the text ends with one ("+02:00", "Z").
struct DateTimeParts {
    qint64 days = 0;
    qint64 ticks = 0;
    std::optional<int> offsetMinutes;
    bool hasTime = false;
};
std::optional<DateTimeParts> ParseDateTimeText(const QString& text);

} // namespace quillmar::sqlsim
