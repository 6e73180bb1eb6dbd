#include "live_support.h"

#include "base/datetime.h"
#include "run_task.h"
#include "tds/errors.h"

#include <QStringList>

#include <type_traits>
#include <variant>

namespace quillmar::live {

namespace {

constexpr qsizetype kLongestShownText = 120;

QString Quoted(const QString& text) {
    if (text.size() <= kLongestShownText) return QLatin1Char('\'') + text + QLatin1Char('\'');
    return QStringLiteral("'%1...' (%2 characters)").arg(text.left(kLongestShownText)).arg(text.size());
}

} // namespace

StatementFailed::StatementFailed(const QString& statement, const std::exception& error)
    : std::runtime_error(QStringLiteral("statement: %1\nfailed: %2").arg(statement, ErrorText(error)).toStdString()) {}

QString ValueText(const tds::SqlValue& value) {
    return std::visit(
        [](const auto& v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) return QStringLiteral("NULL");
            else if constexpr (std::is_same_v<T, bool>) return v ? QStringLiteral("bit 1") : QStringLiteral("bit 0");
            else if constexpr (std::is_same_v<T, uint8_t>) return QStringLiteral("tinyint %1").arg(v);
            else if constexpr (std::is_same_v<T, int16_t>) return QStringLiteral("smallint %1").arg(v);
            else if constexpr (std::is_same_v<T, int32_t>) return QStringLiteral("int %1").arg(v);
            else if constexpr (std::is_same_v<T, int64_t>) return QStringLiteral("bigint %1").arg(v);
            else if constexpr (std::is_same_v<T, float>) return QStringLiteral("real %1").arg(double(v), 0, 'g', 9);
            else if constexpr (std::is_same_v<T, double>) return QStringLiteral("float %1").arg(v, 0, 'g', 17);
            else if constexpr (std::is_same_v<T, tds::SqlDecimal>)
                return QStringLiteral("decimal(%1,%2) %3").arg(v.precision).arg(v.scale).arg(v.ToString());
            else if constexpr (std::is_same_v<T, tds::SqlMoney>) return QStringLiteral("money %1").arg(v.ToString());
            else if constexpr (std::is_same_v<T, tds::SqlDate>) return QStringLiteral("date %1").arg(tds::TicksToIso(v.Ticks()).left(10));
            else if constexpr (std::is_same_v<T, tds::SqlTime>) return QStringLiteral("time %1").arg(tds::TicksToIso(v.ticks).mid(11));
            else if constexpr (std::is_same_v<T, tds::SqlDateTime>) return QStringLiteral("datetime %1").arg(tds::TicksToIso(v.ticks));
            else if constexpr (std::is_same_v<T, tds::SqlDateTimeOffset>)
                return QStringLiteral("datetimeoffset %1 at %2 minutes").arg(tds::TicksToIso(v.LocalTicks())).arg(v.offsetMinutes);
            else if constexpr (std::is_same_v<T, QString>) return QStringLiteral("text ") + Quoted(v);
            else if constexpr (std::is_same_v<T, QByteArray>) return QStringLiteral("binary 0x") + QString::fromLatin1(v.toHex().toUpper());
            else if constexpr (std::is_same_v<T, QUuid>) return QStringLiteral("uniqueidentifier ") + v.toString(QUuid::WithoutBraces).toUpper();
        },
        value);
}

QString ErrorText(const std::exception& error) {
    if (const auto* sql = dynamic_cast<const tds::SqlServerError*>(&error)) {
        QStringList lines;
        for (const tds::SqlError& e : sql->Errors())
            lines << QStringLiteral("SQL Server error %1 (class %2, state %3): %4")
                         .arg(e.number).arg(e.severity).arg(e.state).arg(e.message);
        return lines.join(QLatin1Char('\n'));
    }
    if (const auto* own = dynamic_cast<const Error*>(&error)) return own->TypeName() + QStringLiteral(": ") + own->Message();
    return QString::fromUtf8(error.what());
}

tds::SqlDecimal Decimal(QStringView text, uint8_t precision) {
    tds::SqlDecimal d;
    d.precision = precision;
    unsigned __int128 magnitude = 0;
    bool fraction = false;
    for (QChar c : text) {
        if (c == QLatin1Char('-')) d.negative = true;
        else if (c == QLatin1Char('.')) fraction = true;
        else {
            magnitude = magnitude * 10 + unsigned(c.digitValue());
            if (fraction) ++d.scale;
        }
    }
    d.low = uint64_t(magnitude);
    d.high = uint64_t(magnitude >> 64);
    return d;
}

int64_t Ticks(int year, int month, int day, int hour, int minute, int second) {
    return DateTime::FromParts(year, month, day, hour, minute, second).Ticks();
}

void ExpectRow(const ResultRows& result, size_t row, const std::vector<ExpectedColumn>& expected) {
    const std::string where = "statement: " + result.statement.toStdString();
    ASSERT_LT(row, result.rows.size()) << where << "\nrow " << row << " is missing: the statement gave "
                                       << result.rows.size() << " rows";
    QStringList names;
    for (const ResultColumn& c : result.columns) names << c.name;
    ASSERT_EQ(result.columns.size(), expected.size())
        << where << "\ncolumns read: " << names.join(QStringLiteral(", ")).toStdString();
    const auto& values = result.rows[row];
    for (size_t i = 0; i < expected.size(); ++i) {
        const ExpectedColumn& want = expected[i];
        const ResultColumn& got = result.columns[i];
        EXPECT_EQ(got.name, want.name) << where << "\ncolumn " << i << " has another name";
        if (!want.types.contains(got.typeName))
            ADD_FAILURE() << where << "\ncolumn " << want.name.toStdString() << ": type " << got.typeName.toStdString()
            << ", expected " << want.types.join(QStringLiteral(" or ")).toStdString();
        const bool same = want.textCase == Qt::CaseInsensitive && std::holds_alternative<QString>(values[i]) &&
                                  std::holds_alternative<QString>(want.value)
                              ? std::get<QString>(values[i]).compare(std::get<QString>(want.value), Qt::CaseInsensitive) == 0
                              : values[i] == want.value;
        if (!same)
            ADD_FAILURE() << where << "\ncolumn " << want.name.toStdString() << ": read " << ValueText(values[i]).toStdString()
            << ", expected " << ValueText(want.value).toStdString();
    }
}

QCoro::Task<void> ReadFirstResultAsync(tds::Connection* connection, tds::Command command,
                                       std::shared_ptr<ResultRows> into, std::stop_token stop) {
    ResultRows& result = *into;
    result.statement = command.text;
    tds::Reader reader = co_await connection->ExecuteReaderAsync(std::move(command), stop);
    for (int i = 0; i < reader.FieldCount(); ++i) result.columns.push_back({reader.Name(i), reader.SqlTypeName(i)});
    // GCC 12 can resume a destroyed frame when a co_await is itself the
    // condition of a loop or an if, so the read is awaited into a local first.
    for (;;) {
        const bool more = co_await reader.ReadAsync(stop);
        if (!more) break;
        std::vector<tds::SqlValue> values;
        for (int i = 0; i < reader.FieldCount(); ++i) values.push_back(reader.Value(i));
        result.rows.push_back(std::move(values));
    }
    co_await reader.CloseAsync(stop);
    result.infos = connection->Infos();
}

void LiveTest::SetUp() {
    const LiveSettings& live = Live();
    if (!live.Named()) GTEST_SKIP() << NotNamedReason().toStdString();
    ASSERT_TRUE(live.problem.isEmpty()) << live.problem.toStdString();
}

std::unique_ptr<tds::Connection> LiveTest::Open() {
    try {
        return test::RunTask(tds::Connection::OpenAsync(Live().Connection(), Live().Credential()), kTaskLimit);
    } catch (const std::exception& e) {
        throw StatementFailed(QStringLiteral("(opening %1 as %2)").arg(Live().server, Live().user), e);
    }
}

ResultRows LiveTest::Query(tds::Connection& connection, const QString& statement) {
    auto result = std::make_shared<ResultRows>();
    try {
        test::RunTask(ReadFirstResultAsync(&connection, tds::Command{statement}, result), kTaskLimit);
        return *result;
    } catch (const std::exception& e) {
        throw StatementFailed(statement, e);
    }
}

} // namespace quillmar::live
