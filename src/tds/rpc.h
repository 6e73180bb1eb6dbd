#pragma once

#include "tds/collation.h"
#include "tds/value.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace quillmar::tds {

// The types a command's parameter may be declared with.
enum class SqlDbType : uint8_t {
    Int, BigInt, Bit, Float, Decimal, NVarChar, VarChar, DateTime, DateTime2, Date, DateTimeOffset,
    UniqueIdentifier, VarBinary
};

// A named, typed parameter of a command. A command with parameters runs
// through sp_executesql, the values travelling apart from the SQL text with
// their declared types; std::monostate is a typed NULL. Values keep the
// variants of SqlValue: int32_t (Int), int64_t (BigInt), bool (Bit), double
// (Float), SqlDecimal (Decimal, rescaled to the declared scale), QString
// (NVarChar, VarChar), SqlDateTime (DateTime, DateTime2), SqlDate (Date),
// SqlDateTimeOffset (DateTimeOffset), QUuid, QByteArray (VarBinary).
struct SqlParameter {
    static constexpr int kMax = -1;

    // Not an aggregate, for the same reason as Command: made by the
    // factories below.
    SqlParameter() = default;

    QString name; // "@hash"
    SqlDbType type = SqlDbType::Int;
    int size = 0;          // characters of nvarchar and varchar, bytes of varbinary; kMax for (max)
    uint8_t precision = 0; // decimal
    uint8_t scale = 0;     // decimal; fraction digits of datetime2 and datetimeoffset
    SqlValue value;

    // The declaration in the parameter list: "@hash varchar(18)".
    QString Declaration() const;
    bool operator==(const SqlParameter&) const = default;

    // Each refuses a size, precision or scale the type does not have
    // (ArgumentError naming "size", "precision" or "scale").
    static SqlParameter Int(QString name, std::optional<int32_t> value);
    static SqlParameter BigInt(QString name, std::optional<int64_t> value);
    static SqlParameter Bit(QString name, std::optional<bool> value);
    static SqlParameter Float(QString name, std::optional<double> value);
    static SqlParameter Decimal(QString name, uint8_t precision, uint8_t scale, std::optional<SqlDecimal> value);
    // size: 1 ... 4000 characters or kMax.
    static SqlParameter NVarChar(QString name, int size, std::optional<QString> value);
    // size: 1 ... 8000 bytes or kMax; the text travels in the code page of
    // the connection's collation.
    static SqlParameter VarChar(QString name, int size, std::optional<QString> value);
    static SqlParameter DateTime(QString name, std::optional<SqlDateTime> value);
    static SqlParameter DateTime2(QString name, uint8_t scale, std::optional<SqlDateTime> value);
    static SqlParameter Date(QString name, std::optional<SqlDate> value);
    static SqlParameter DateTimeOffset(QString name, uint8_t scale, std::optional<SqlDateTimeOffset> value);
    static SqlParameter UniqueIdentifier(QString name, std::optional<QUuid> value);
    // size: 1 ... 8000 bytes or kMax.
    static SqlParameter VarBinary(QString name, int size, std::optional<QByteArray> value);
};

// SQL Server takes at most this many parameters in one request.
inline constexpr int kMaxParameters = 2100;

// The RPC request that runs `text` through sp_executesql with `parameters`
// in the given order, inside the transaction of `transactionDescriptor`.
// Text parameters carry `collation`; varchar text travels in its code page.
// Refuses, with an ArgumentError naming the parameter and before anything is
// sent: a name that is not "@" and an identifier, a name given twice, more
// than 2,100 parameters, a value of another kind than the type, and a value
// that does not fit (too long, out of range, more digits than the precision,
// characters the code page lacks). Nothing is truncated or replaced.
QByteArray EncodeExecuteSql(const QString& text, const QList<SqlParameter>& parameters, uint64_t transactionDescriptor,
                            const Collation& collation);

} // namespace quillmar::tds
