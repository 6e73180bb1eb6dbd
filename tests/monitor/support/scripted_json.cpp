#include "scripted_json.h"

#include "base/datetime.h"
#include "base/errors.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <cmath>

namespace quillmar::test {

namespace {

[[noreturn]] void Refuse(const QString& what) {
    throw InvalidOperationError(QStringLiteral("The scripted session cannot serve ") + what +
                                QStringLiteral("; run the test against the simulator."));
}

// "nvarchar(128) NOT NULL" -> "nvarchar"; the scale of "decimal(38,6)".
QString BaseType(const QString& type) {
    QString base = type.trimmed().toLower();
    const qsizetype open = base.indexOf(u'(');
    if (open >= 0) base.truncate(open);
    const qsizetype space = base.indexOf(u' ');
    if (space >= 0) base.truncate(space);
    return base;
}

int ScaleOf(const QString& type) {
    static const QRegularExpression scale(QStringLiteral(R"(\(\s*\d+\s*,\s*(\d+)\s*\))"));
    const auto match = scale.match(type);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

QString NumberText(const QJsonValue& value) {
    if (value.isString()) return value.toString();
    return QString::number(value.toDouble(), 'f', 10);
}

tds::SqlDecimal DecimalOf(const QString& text, int scale) {
    // Digits of the value at the column's scale, rounded half away from zero.
    const double value = text.toDouble();
    const double scaled = std::round(std::fabs(value) * std::pow(10.0, scale));
    return tds::SqlDecimal{value < 0, 38, static_cast<uint8_t>(scale), static_cast<uint64_t>(scaled), 0};
}

int64_t TicksOf(const QJsonValue& value) {
    const std::optional<DateTime> parsed = DateTime::ParseIso(value.toString());
    if (!parsed) Refuse(QStringLiteral("the date-time ") + value.toString());
    return parsed->Ticks();
}

sql::ScriptedSession::Result ResultOf(const QJsonObject& response) {
    sql::ScriptedSession::Result result;
    QStringList types;
    for (const QJsonValue& column : response.value(QStringLiteral("columns")).toArray()) {
        const QString type = column[QStringLiteral("type")].toString();
        types.append(type);
        result.Columns.append(sql::ResultColumn(column[QStringLiteral("name")].toString(), FamilyOfType(type)));
    }
    for (const QJsonValue& row : response.value(QStringLiteral("rows")).toArray()) {
        std::vector<sql::SqlValue> values;
        const QJsonArray cells = row.toArray();
        for (qsizetype i = 0; i < cells.size(); ++i) values.push_back(ValueOfType(types.value(i), cells[i]));
        result.Rows.push_back(std::move(values));
    }
    if (response.contains(QStringLiteral("rowsAffected")))
        result.RecordsAffected = response.value(QStringLiteral("rowsAffected")).toInteger();
    return result;
}

sql::ScriptedSession::Answer AnswerOf(const QJsonObject& response) {
    static const QStringList known = {QStringLiteral("columns"), QStringLiteral("rows"), QStringLiteral("error"),
                                      QStringLiteral("rowsAffected")};
    for (const QString& key : response.keys())
        if (!known.contains(key)) Refuse(QStringLiteral("a response with ") + key);
    if (!response.contains(QStringLiteral("error"))) return ResultOf(response);
    if (response.contains(QStringLiteral("rows"))) Refuse(QStringLiteral("rows followed by an error"));
    QJsonArray errors;
    const QJsonValue error = response.value(QStringLiteral("error"));
    if (error.isArray()) {
        errors = error.toArray();
    } else {
        errors.append(error);
    }
    QList<tds::SqlError> list;
    for (const QJsonValue& e : errors) {
        tds::SqlError one;
        one.number = e[QStringLiteral("number")].toInt();
        one.message = e[QStringLiteral("message")].toString();
        one.severity = static_cast<uint8_t>(e[QStringLiteral("class")].toInt(16));
        one.state = static_cast<uint8_t>(e[QStringLiteral("state")].toInt(1));
        one.line = e[QStringLiteral("line")].toInt(1);
        list.append(one);
    }
    return tds::SqlServerError(list);
}

// The simulator's answer to a batch it has no statement for.
sql::ScriptedSession::Answer Unmatched(const QString& text) {
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("[;\r\n]+")), Qt::SkipEmptyParts);
    const bool onlySet = std::all_of(lines.begin(), lines.end(), [](const QString& line) {
        const QString trimmed = line.trimmed();
        return trimmed.isEmpty() || trimmed.startsWith(QStringLiteral("SET "), Qt::CaseInsensitive);
    });
    if (onlySet) return sql::ScriptedSession::Result{};
    static const QRegularExpression object(QStringLiteral(R"(\b(?:FROM|JOIN|INTO|UPDATE)\s+([^\s,;()]+))"),
                                           QRegularExpression::CaseInsensitiveOption);
    const auto match = object.match(text);
    tds::SqlError error;
    error.number = 208;
    error.severity = 16;
    error.state = 1;
    error.message = QStringLiteral("Invalid object name '") + (match.hasMatch() ? match.captured(1) : QString()) +
                    QStringLiteral("'.");
    return tds::SqlServerError({error});
}

} // namespace

sql::ColumnFamily FamilyOfType(const QString& type) {
    using F = sql::ColumnFamily;
    const QString base = BaseType(type);
    if (base == u"bit") return F::Bit;
    if (base == u"tinyint" || base == u"smallint" || base == u"int" || base == u"bigint") return F::Integer;
    if (base == u"decimal" || base == u"numeric" || base == u"money" || base == u"smallmoney") return F::Decimal;
    if (base == u"real" || base == u"float") return F::Float;
    if (base.endsWith(u"char") || base == u"text" || base == u"ntext" || base == u"xml") return F::Text;
    if (base == u"date" || base.startsWith(u"datetime") || base == u"smalldatetime") return F::DateTime;
    if (base == u"time") return F::Time;
    if (base.endsWith(u"binary") || base == u"image") return F::Binary;
    if (base == u"uniqueidentifier") return F::Guid;
    if (base == u"sql_variant") return F::Variant;
    Refuse(QStringLiteral("the type ") + type);
}

sql::SqlValue ValueOfType(const QString& type, const QJsonValue& value) {
    if (value.isNull() || value.isUndefined()) return std::monostate{};
    const QString base = BaseType(type);
    if (base == u"bit") return value.isBool() ? value.toBool() : value.toInt() != 0;
    if (base == u"tinyint") return static_cast<uint8_t>(value.toInteger());
    if (base == u"smallint") return static_cast<int16_t>(value.toInteger());
    if (base == u"int") return static_cast<int32_t>(value.toInteger());
    if (base == u"bigint") return static_cast<int64_t>(value.isString() ? value.toString().toLongLong() : value.toInteger());
    if (base == u"real") return static_cast<float>(value.toDouble());
    if (base == u"float") return value.toDouble();
    if (base == u"decimal" || base == u"numeric") return DecimalOf(NumberText(value), ScaleOf(type));
    if (base == u"money" || base == u"smallmoney")
        return tds::SqlMoney{static_cast<int64_t>(std::llround(NumberText(value).toDouble() * 10000))};
    if (base == u"date") return tds::SqlDate{static_cast<int32_t>(TicksOf(value) / tds::kTicksPerDay)};
    if (base.startsWith(u"datetime") || base == u"smalldatetime") return tds::SqlDateTime{TicksOf(value)};
    if (FamilyOfType(type) == sql::ColumnFamily::Text) return value.toString();
    Refuse(QStringLiteral("a value of ") + type);
}

void LoadScript(sql::ScriptedSession& session, const QJsonObject& script) {
    for (const QJsonValue& statement : script.value(QStringLiteral("statements")).toArray()) {
        const QJsonObject match = statement[QStringLiteral("match")].toObject();
        if (match.keys() != QStringList{QStringLiteral("equals")}) Refuse(QStringLiteral("a match other than equals"));
        const QString text = match.value(QStringLiteral("equals")).toString().trimmed();
        for (const QJsonValue& response : statement[QStringLiteral("responses")].toArray())
            session.On(text, AnswerOf(response.toObject()));
    }
    session.Otherwise(&Unmatched);
}

Parameters RecordedOf(const QList<sql::SqlParameter>& parameters) {
    Parameters recorded;
    for (const sql::SqlParameter& p : parameters) {
        QString type = p.Declaration().mid(p.name.size() + 1);
        QString text = std::visit(
            [&](const auto& v) -> QString {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                    return {};
                } else if constexpr (std::is_same_v<T, bool>) {
                    return v ? QStringLiteral("1") : QStringLiteral("0");
                } else if constexpr (std::is_integral_v<T>) {
                    return QString::number(v);
                } else if constexpr (std::is_same_v<T, QString>) {
                    return v;
                } else if constexpr (std::is_same_v<T, tds::SqlDateTime>) {
                    // datetime2(n): n fraction digits.
                    const QString iso = tds::TicksToIso(v.ticks);
                    return p.scale == 0 ? iso.left(iso.indexOf(u'.')) : iso.left(iso.indexOf(u'.') + 1 + p.scale);
                } else if constexpr (std::is_same_v<T, tds::SqlDate>) {
                    return tds::TicksToIso(v.Ticks()).left(10);
                } else {
                    Refuse(QStringLiteral("a parameter of ") + type);
                }
            },
            p.value);
        recorded.push_back(sqlsim::RecordedParameter{p.name, type, type,
                                                     tds::IsNull(p.value) ? std::nullopt : std::optional(text)});
    }
    return recorded;
}

} // namespace quillmar::test
