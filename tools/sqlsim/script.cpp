#include "script.h"

#include "base/errors.h"
#include "rpc.h"
#include "types.h"

#include <algorithm>
#include <cstdlib>

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quillmar::sqlsim {
namespace {

[[noreturn]] void Fail(const QString& path, const QString& message) {
    throw JsonError(QStringLiteral("%1: %2").arg(path, message), std::nullopt, path);
}

void CheckKeys(const QJsonObject& o, const QString& path, std::initializer_list<const char*> allowed) {
    for (auto it = o.begin(); it != o.end(); ++it) {
        bool known = false;
        for (const char* a : allowed) known = known || it.key() == QLatin1String(a);
        if (!known) Fail(path + QLatin1Char('.') + it.key(), QStringLiteral("unknown member"));
    }
}

QJsonObject RequireObject(const QJsonValue& v, const QString& path) {
    if (!v.isObject()) Fail(path, QStringLiteral("expected an object"));
    return v.toObject();
}

QJsonArray RequireArray(const QJsonValue& v, const QString& path) {
    if (!v.isArray()) Fail(path, QStringLiteral("expected an array"));
    return v.toArray();
}

bool RequireBool(const QJsonValue& v, const QString& path) {
    if (!v.isBool()) Fail(path, QStringLiteral("expected true or false"));
    return v.toBool();
}

QString RequireString(const QJsonValue& v, const QString& path) {
    if (!v.isString()) Fail(path, QStringLiteral("expected a text"));
    return v.toString();
}

qint64 Integer(const QJsonValue& v, const QString& path, qint64 min, qint64 max) {
    const double d = v.toDouble(-1e300);
    if (!v.isDouble() || d != double(qint64(d)) || d < double(min) || d > double(max))
        Fail(path, QStringLiteral("expected a whole number from %1 to %2").arg(min).arg(max));
    return qint64(d);
}

QString Item(const QString& path, qsizetype i) { return QStringLiteral("%1[%2]").arg(path).arg(i); }

ServerVersion ParseVersion(const QJsonValue& v, const QString& path) {
    static const QRegularExpression re(QStringLiteral(R"(^(\d{1,3})\.(\d{1,3})\.(\d{1,5})$)"));
    const auto m = re.match(RequireString(v, path));
    if (!m.hasMatch() || m.captured(1).toInt() > 255 || m.captured(2).toInt() > 255 || m.captured(3).toInt() > 65535)
        Fail(path, QStringLiteral("expected a version such as \"16.0.4135\""));
    return ServerVersion{quint8(m.captured(1).toInt()), quint8(m.captured(2).toInt()), quint16(m.captured(3).toInt())};
}

std::vector<ParameterMatch> ParseParameterMatches(const QJsonValue& v, const QString& path) {
    const QJsonObject o = RequireObject(v, path);
    std::vector<ParameterMatch> out;
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString p = path + QLatin1Char('.') + it.key();
        ParameterMatch m;
        m.name = it.key().startsWith(QLatin1Char('@')) ? it.key() : QLatin1Char('@') + it.key();
        if (it.value().isObject()) {
            const QJsonObject wanted = it.value().toObject();
            CheckKeys(wanted, p, {"type", "value"});
            if (wanted.contains(QStringLiteral("type")))
                m.type = NormalizeType(RequireString(wanted.value(QStringLiteral("type")), p + QStringLiteral(".type")));
            if (wanted.contains(QStringLiteral("value"))) m.value = wanted.value(QStringLiteral("value"));
        } else {
            m.value = it.value();
        }
        if (m.value && (m.value->isArray() || m.value->isObject())) Fail(p, QStringLiteral("expected a text, number, true, false or null"));
        out.push_back(std::move(m));
    }
    return out;
}

StatementMatch ParseMatch(const QJsonValue& v, const QString& path) {
    const QJsonObject o = RequireObject(v, path);
    CheckKeys(o, path, {"equals", "contains", "regex", "parameters"});
    const int kinds = int(o.contains(QStringLiteral("equals"))) + int(o.contains(QStringLiteral("contains"))) +
                      int(o.contains(QStringLiteral("regex")));
    if (kinds != 1) Fail(path, QStringLiteral("expected one of equals, contains, regex"));
    StatementMatch m;
    if (o.contains(QStringLiteral("parameters")))
        m.parameters = ParseParameterMatches(o.value(QStringLiteral("parameters")), path + QStringLiteral(".parameters"));
    if (o.contains(QStringLiteral("equals"))) {
        m.kind = StatementMatch::Kind::Equals;
        m.equals = RequireString(o.value(QStringLiteral("equals")), path + QStringLiteral(".equals")).trimmed();
    } else if (o.contains(QStringLiteral("contains"))) {
        m.kind = StatementMatch::Kind::Contains;
        const QJsonValue c = o.value(QStringLiteral("contains"));
        const QString cpath = path + QStringLiteral(".contains");
        if (c.isString()) {
            m.contains << c.toString();
        } else {
            const QJsonArray a = RequireArray(c, cpath);
            for (qsizetype i = 0; i < a.size(); ++i) m.contains << RequireString(a[i], Item(cpath, i));
        }
        if (m.contains.isEmpty()) Fail(cpath, QStringLiteral("expected at least one fragment"));
    } else {
        m.kind = StatementMatch::Kind::Regex;
        const QString rpath = path + QStringLiteral(".regex");
        m.regex = QRegularExpression(RequireString(o.value(QStringLiteral("regex")), rpath));
        if (!m.regex.isValid()) Fail(rpath, QStringLiteral("invalid regular expression: ") + m.regex.errorString());
    }
    return m;
}

ServerMessage ParseMessage(const QJsonValue& v, const QString& path, quint8 defaultClass, const QString& server) {
    const QJsonObject o = RequireObject(v, path);
    CheckKeys(o, path, {"number", "class", "state", "message", "server", "procedure", "line"});
    ServerMessage m;
    if (!o.contains(QStringLiteral("number"))) Fail(path + QStringLiteral(".number"), QStringLiteral("required"));
    m.number = qint32(Integer(o.value(QStringLiteral("number")), path + QStringLiteral(".number"), INT32_MIN, INT32_MAX));
    m.severity = quint8(o.contains(QStringLiteral("class"))
                            ? Integer(o.value(QStringLiteral("class")), path + QStringLiteral(".class"), 0, 25)
                            : defaultClass);
    m.state = quint8(o.contains(QStringLiteral("state"))
                         ? Integer(o.value(QStringLiteral("state")), path + QStringLiteral(".state"), 0, 255)
                         : 1);
    m.text = RequireString(o.value(QStringLiteral("message")), path + QStringLiteral(".message"));
    m.server = o.contains(QStringLiteral("server"))
                   ? RequireString(o.value(QStringLiteral("server")), path + QStringLiteral(".server"))
                   : server;
    if (o.contains(QStringLiteral("procedure")))
        m.procedure = RequireString(o.value(QStringLiteral("procedure")), path + QStringLiteral(".procedure"));
    if (o.contains(QStringLiteral("line")))
        m.line = qint32(Integer(o.value(QStringLiteral("line")), path + QStringLiteral(".line"), 0, INT32_MAX));
    return m;
}

std::vector<ServerMessage> ParseMessages(const QJsonValue& v, const QString& path, quint8 defaultClass,
                                         const QString& server) {
    std::vector<ServerMessage> out;
    if (v.isArray()) {
        const QJsonArray a = v.toArray();
        for (qsizetype i = 0; i < a.size(); ++i) out.push_back(ParseMessage(a[i], Item(path, i), defaultClass, server));
    } else {
        out.push_back(ParseMessage(v, path, defaultClass, server));
    }
    return out;
}

bool IsDateType(TypeKind kind) {
    switch (kind) {
    case TypeKind::DateTime:
    case TypeKind::SmallDateTime:
    case TypeKind::Date:
    case TypeKind::Time:
    case TypeKind::DateTime2:
    case TypeKind::DateTimeOffset: return true;
    default: return false;
    }
}

bool IsNumberType(TypeKind kind) {
    switch (kind) {
    case TypeKind::TinyInt:
    case TypeKind::SmallInt:
    case TypeKind::Int:
    case TypeKind::BigInt:
    case TypeKind::Real:
    case TypeKind::Float:
    case TypeKind::Decimal:
    case TypeKind::Numeric:
    case TypeKind::Money:
    case TypeKind::SmallMoney: return true;
    default: return false;
    }
}

// A date and time text as one instant, at UTC where the text has an offset.
std::optional<qint64> TicksOf(const QString& text) {
    const auto parts = ParseDateTimeText(text);
    if (!parts) return std::nullopt;
    constexpr qint64 kTicksPerDay = 864'000'000'000;
    constexpr qint64 kTicksPerMinute = 600'000'000;
    return std::max<qint64>(parts->days, 0) * kTicksPerDay + parts->ticks -
           qint64(parts->offsetMinutes.value_or(0)) * kTicksPerMinute;
}

// The value of a script's cell or of a parameter's canonical text that a
// window judges; none for NULL or a text that is no date or number.
std::optional<WindowValue> WindowValueOf(const RowWindow& window, const QJsonValue& value) {
    if (window.dates) {
        if (!value.isString()) return std::nullopt;
        const auto ticks = TicksOf(value.toString());
        if (!ticks) return std::nullopt;
        return WindowValue{*ticks, 0};
    }
    if (value.isDouble()) return WindowValue{0, value.toDouble()};
    if (!value.isString()) return std::nullopt;
    bool ok = false;
    const double number = value.toString().toDouble(&ok);
    if (!ok) return std::nullopt;
    return WindowValue{0, number};
}

RowWindow ParseWindow(const QJsonValue& v, const QString& path, const std::vector<ColumnDef>& columns) {
    const QJsonObject o = RequireObject(v, path);
    CheckKeys(o, path, {"column", "from", "to"});
    RowWindow window;
    const QJsonValue column = o.value(QStringLiteral("column"));
    const QString cpath = path + QStringLiteral(".column");
    if (column.isString()) {
        const auto found = std::find_if(columns.begin(), columns.end(),
                                        [&](const ColumnDef& c) { return c.name == column.toString(); });
        if (found == columns.end()) Fail(cpath, QStringLiteral("no column is named \"%1\"").arg(column.toString()));
        window.column = int(found - columns.begin());
    } else {
        window.column = int(Integer(column, cpath, 0, qint64(columns.size()) - 1));
    }
    const TypeKind kind = columns[size_t(window.column)].type.kind;
    window.dates = IsDateType(kind);
    if (!window.dates && !IsNumberType(kind)) Fail(cpath, QStringLiteral("expected a column of dates or numbers"));
    auto parameter = [&](const char* member) {
        const QString name = RequireString(o.value(QLatin1String(member)), path + QLatin1Char('.') + QLatin1String(member));
        return name.startsWith(QLatin1Char('@')) ? name : QLatin1Char('@') + name;
    };
    window.from = parameter("from");
    window.to = parameter("to");
    return window;
}

constexpr qint64 kDayTicks = 864'000'000'000;

bool MovesWithClock(TypeKind kind) {
    return kind == TypeKind::DateTime || kind == TypeKind::SmallDateTime || kind == TypeKind::Date ||
           kind == TypeKind::DateTime2 || kind == TypeKind::DateTimeOffset;
}

QString DayText(qint64 days) { return QDate(1, 1, 1).addDays(days).toString(QStringLiteral("yyyy-MM-dd")); }

// A cell of a column of dates or times moved `shift` ticks on from the
// script's clock: a time by the shift, at its own offset; a date alone as if
// it stood at the clock's time of day, a date given with a time as the day of
// that moment. Anything else is left for the encoding to judge.
QJsonValue MovedCell(const ColumnType& type, const QJsonValue& value, const ScriptClock& clock, qint64 shift) {
    if (!value.isString() || !MovesWithClock(type.kind)) return value;
    const auto parts = ParseDateTimeText(value.toString());
    if (!parts || parts->days < 0) return value;
    if (type.kind == TypeKind::Date) {
        if (parts->offsetMinutes) return value;
        const qint64 at = parts->days * kDayTicks + (parts->hasTime ? parts->ticks : clock.ticks % kDayTicks) + shift;
        return DayText(at / kDayTicks);
    }
    const qint64 at = parts->days * kDayTicks + parts->ticks + shift;
    if (at < 0) return value;
    const qint64 inDay = at % kDayTicks;
    QString text = DayText(at / kDayTicks) + QStringLiteral("T%1:%2:%3.%4")
                                                .arg(inDay / 36'000'000'000, 2, 10, QLatin1Char('0'))
                                                .arg(inDay / 600'000'000 % 60, 2, 10, QLatin1Char('0'))
                                                .arg(inDay / 10'000'000 % 60, 2, 10, QLatin1Char('0'))
                                                .arg(inDay % 10'000'000, 7, 10, QLatin1Char('0'));
    if (parts->offsetMinutes) {
        const int minutes = *parts->offsetMinutes;
        text += QStringLiteral("%1%2:%3")
                    .arg(QChar(minutes < 0 ? u'-' : u'+'))
                    .arg(std::abs(minutes) / 60, 2, 10, QLatin1Char('0'))
                    .arg(std::abs(minutes) % 60, 2, 10, QLatin1Char('0'));
    }
    return text;
}

bool IsTextKind(TypeKind kind) {
    return kind == TypeKind::Char || kind == TypeKind::VarChar || kind == TypeKind::Text || kind == TypeKind::NChar ||
           kind == TypeKind::NVarChar || kind == TypeKind::NText || kind == TypeKind::Xml;
}

// A text with every "yyyy-MM-ddTHH:mm:ss" in it (its fraction and zone
// kept) moved `shift` ticks on.
QString MovedText(const QString& text, qint64 shift) {
    static const QRegularExpression stamp(QStringLiteral(R"((?<![\d-])\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?!\d))"));
    QString out;
    qsizetype at = 0;
    for (auto it = stamp.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const auto parts = ParseDateTimeText(m.captured(0));
        out += QStringView(text).mid(at, m.capturedStart(0) - at);
        at = m.capturedEnd(0);
        const qint64 moved = parts ? parts->days * kDayTicks + parts->ticks + shift : -1;
        if (moved < 0) {
            out += m.captured(0);
            continue;
        }
        const qint64 inDay = moved % kDayTicks;
        out += DayText(moved / kDayTicks) + QStringLiteral("T%1:%2:%3")
                                                 .arg(inDay / 36'000'000'000, 2, 10, QLatin1Char('0'))
                                                 .arg(inDay / 600'000'000 % 60, 2, 10, QLatin1Char('0'))
                                                 .arg(inDay / 10'000'000 % 60, 2, 10, QLatin1Char('0'));
    }
    out += QStringView(text).mid(at);
    return out;
}

// The rows' tokens, each row's tokens apart and the values a window judges
// when the set has one, for the cells moved `shift` ticks on from the
// script's clock (none: as given). Throws FormatError at the cell `failed`
// names.
struct EncodedRows {
    QByteArray rows;
    std::vector<QByteArray> rowTokens;
    std::vector<std::optional<WindowValue>> rowValues;
};

EncodedRows EncodeRows(const ResultSet& set, const QJsonArray& rows, const std::optional<ScriptClock>& clock, qint64 shift,
                       std::pair<qsizetype, qsizetype>& failed) {
    EncodedRows out;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        QJsonArray row = rows[r].toArray();
        if (clock) {
            for (qsizetype i = 0; i < row.size(); ++i) {
                const ColumnType& type = set.columns[size_t(i)].type;
                if (set.movesTexts && IsTextKind(type.kind) && row[i].isString())
                    row[i] = MovedText(row[i].toString(), shift);
                else
                    row[i] = MovedCell(type, row[i], *clock, shift);
            }
        }
        std::vector<std::optional<QByteArray>> cells(set.columns.size());
        for (qsizetype i = 0; i < row.size(); ++i) {
            failed = {r, i};
            if (row[i].isNull())
                EncodeNull(set.columns[size_t(i)].type);  // refuses NULL in a NOT NULL column
            else
                cells[size_t(i)] = EncodeValue(set.columns[size_t(i)].type, row[i]);
        }
        const QByteArray tokens = EncodeRow(set.columns, cells);
        if (!set.between) {
            out.rows.append(tokens);
            continue;
        }
        const QJsonValue judged = row[set.between->column];
        std::optional<WindowValue> value = WindowValueOf(*set.between, judged);
        failed = {r, set.between->column};
        if (!value && !judged.isNull()) throw FormatError(QStringLiteral("expected a value the window can compare"));
        out.rowTokens.push_back(tokens);
        out.rowValues.push_back(value);
    }
    return out;
}

ResultSet ParseResultSet(const QJsonObject& o, const QString& path, const Script& script) {
    ResultSet set;
    const QString cpath = path + QStringLiteral(".columns");
    const QJsonArray columns = RequireArray(o.value(QStringLiteral("columns")), cpath);
    if (columns.isEmpty() || columns.size() > 4096) Fail(cpath, QStringLiteral("expected 1 to 4096 columns"));
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QString p = Item(cpath, i);
        const QJsonObject c = RequireObject(columns[i], p);
        CheckKeys(c, p, {"name", "type"});
        ColumnDef def;
        def.name = c.contains(QStringLiteral("name")) ? RequireString(c.value(QStringLiteral("name")), p + QStringLiteral(".name"))
                                                      : QString();
        const QString tpath = p + QStringLiteral(".type");
        try {
            def.type = ParseColumnType(RequireString(c.value(QStringLiteral("type")), tpath), *script.collation);
        } catch (const FormatError& e) {
            Fail(tpath, e.Message());
        }
        set.columns.push_back(def);
    }
    set.metadata = EncodeColMetadata(set.columns);
    if (o.contains(QStringLiteral("between")))
        set.between = ParseWindow(o.value(QStringLiteral("between")), path + QStringLiteral(".between"), set.columns);
    const QString rpath = path + QStringLiteral(".rows");
    const QJsonArray rows = o.contains(QStringLiteral("rows")) ? RequireArray(o.value(QStringLiteral("rows")), rpath) : QJsonArray();
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QString rowPath = Item(rpath, r);
        const QJsonArray row = RequireArray(rows[r], rowPath);
        if (row.size() != columns.size())
            Fail(rowPath, QStringLiteral("expected %1 values, one for each column").arg(columns.size()));
    }
    if (o.contains(QStringLiteral("texts")))
        set.movesTexts = RequireBool(o.value(QStringLiteral("texts")), path + QStringLiteral(".texts"));
    const bool moving = script.clock && (set.movesTexts || std::any_of(set.columns.begin(), set.columns.end(), [](const ColumnDef& c) {
        return MovesWithClock(c.type.kind);
    }));
    if (o.contains(QStringLiteral("steps"))) {
        const QString spath = path + QStringLiteral(".steps");
        const QJsonObject steps = RequireObject(o.value(QStringLiteral("steps")), spath);
        CheckKeys(steps, spath, {"seconds", "from"});
        const qint64 seconds = Integer(steps.value(QStringLiteral("seconds")), spath + QStringLiteral(".seconds"), 1,
                                       qint64(366) * 24 * 3600);
        const std::optional<qint64> from =
            TicksOf(RequireString(steps.value(QStringLiteral("from")), spath + QStringLiteral(".from")));
        if (!from) Fail(spath + QStringLiteral(".from"), QStringLiteral("expected a date and time"));
        set.steps = ClockSteps{seconds * 10'000'000, *from};
    }
    std::pair<qsizetype, qsizetype> failed{0, 0};
    try {
        EncodedRows encoded = EncodeRows(set, rows, moving ? script.clock : std::nullopt, 0, failed);
        set.rows = std::move(encoded.rows);
        set.rowTokens = std::move(encoded.rowTokens);
        set.rowValues = std::move(encoded.rowValues);
    } catch (const FormatError& e) {
        Fail(Item(Item(rpath, failed.first), failed.second), e.Message());
    }
    if (moving) {
        set.movingRows = rows;
        set.clock = script.clock;
        set.moved = std::make_shared<ResultSet::Moved>();
    }
    set.rowCount = rows.size();
    if (o.contains(QStringLiteral("repeat")))
        set.repeat = Integer(o.value(QStringLiteral("repeat")), path + QStringLiteral(".repeat"), 0, qint64(1) << 40);
    return set;
}

Flood ParseFlood(const QJsonValue& v, const QString& path) {
    const QJsonObject o = RequireObject(v, path);
    CheckKeys(o, path, {"kind", "count"});
    static const std::pair<const char*, Flood::Kind> kinds[] = {
        {"info", Flood::Kind::Info}, {"error", Flood::Kind::Error}, {"doneMore", Flood::Kind::DoneMore},
        {"columns", Flood::Kind::Columns}, {"emptyPackets", Flood::Kind::EmptyPackets}};
    const QString kind = RequireString(o.value(QStringLiteral("kind")), path + QStringLiteral(".kind"));
    Flood flood;
    const auto found = std::find_if(std::begin(kinds), std::end(kinds),
                                    [&](const auto& k) { return kind == QLatin1String(k.first); });
    if (found == std::end(kinds))
        Fail(path + QStringLiteral(".kind"), QStringLiteral("expected info, error, doneMore, columns or emptyPackets"));
    flood.kind = found->second;
    if (o.contains(QStringLiteral("count")))
        flood.count = Integer(o.value(QStringLiteral("count")), path + QStringLiteral(".count"), 1, qint64(1) << 50);
    return flood;
}

Response ParseResponse(const QJsonValue& v, const QString& path, const Script& script) {
    const QJsonObject o = RequireObject(v, path);
    CheckKeys(o, path, {"delayMs", "drop", "columns", "rows", "repeat", "between", "steps", "texts", "results", "error", "info",
                        "rowsAffected", "flood", "stray", "cut"});
    Response response;
    if (o.contains(QStringLiteral("delayMs")))
        response.delayMs = int(Integer(o.value(QStringLiteral("delayMs")), path + QStringLiteral(".delayMs"), 0, 24 * 3600 * 1000));
    if (o.contains(QStringLiteral("drop")))
        response.drop = RequireBool(o.value(QStringLiteral("drop")), path + QStringLiteral(".drop"));
    const bool single = o.contains(QStringLiteral("columns"));
    if (!single && (o.contains(QStringLiteral("rows")) || o.contains(QStringLiteral("repeat")) ||
                    o.contains(QStringLiteral("between")) || o.contains(QStringLiteral("steps"))))
        Fail(path, QStringLiteral("rows, repeat, between and steps need columns"));
    if (single && o.contains(QStringLiteral("results")))
        Fail(path, QStringLiteral("give either columns or results, not both"));
    if (single) response.results.push_back(ParseResultSet(o, path, script));
    if (o.contains(QStringLiteral("results"))) {
        const QString rpath = path + QStringLiteral(".results");
        const QJsonArray results = RequireArray(o.value(QStringLiteral("results")), rpath);
        for (qsizetype i = 0; i < results.size(); ++i) {
            const QString p = Item(rpath, i);
            const QJsonObject set = RequireObject(results[i], p);
            CheckKeys(set, p, {"columns", "rows", "repeat", "between", "steps", "texts"});
            response.results.push_back(ParseResultSet(set, p, script));
        }
    }
    if (o.contains(QStringLiteral("error")))
        response.errors = ParseMessages(o.value(QStringLiteral("error")), path + QStringLiteral(".error"), 16, script.serverName);
    if (o.contains(QStringLiteral("info")))
        response.infos = ParseMessages(o.value(QStringLiteral("info")), path + QStringLiteral(".info"), 0, script.serverName);
    if (o.contains(QStringLiteral("rowsAffected")))
        response.rowsAffected = Integer(o.value(QStringLiteral("rowsAffected")), path + QStringLiteral(".rowsAffected"), 0, qint64(1) << 53);
    if (o.contains(QStringLiteral("flood")))
        response.flood = ParseFlood(o.value(QStringLiteral("flood")), path + QStringLiteral(".flood"));
    if (o.contains(QStringLiteral("stray")))
        response.stray = std::make_shared<const Response>(
            ParseResponse(o.value(QStringLiteral("stray")), path + QStringLiteral(".stray"), script));
    if (o.contains(QStringLiteral("cut"))) {
        const QString cpath = path + QStringLiteral(".cut");
        const QString cut = RequireString(o.value(QStringLiteral("cut")), cpath);
        if (cut == QLatin1String("afterRows"))
            response.cut = Response::Cut::AfterRows;
        else if (cut == QLatin1String("afterFirstDone"))
            response.cut = Response::Cut::AfterFirstDone;
        else
            Fail(cpath, QStringLiteral("expected afterRows or afterFirstDone"));
        if (response.results.empty()) Fail(cpath, QStringLiteral("a cut needs a result set"));
    }
    return response;
}

} // namespace

std::pair<QByteArray, qint64> ResultSet::RowsFor(const std::vector<RecordedParameter>& parameters, qint64 nowTicks) const {
    QByteArray all = rows;
    std::vector<QByteArray> tokens;
    std::vector<std::optional<WindowValue>> values;
    if (movingRows) {
        // Moved by whole seconds (or whole steps), encoded once per second of answers.
        qint64 seconds = (nowTicks - clock->ticks) / 10'000'000;
        if (steps) {
            const auto begun = [this](qint64 at) {
                const qint64 since = at - steps->from;
                return since >= 0 ? since / steps->every : -((-since + steps->every - 1) / steps->every);
            };
            seconds = (begun(nowTicks) - begun(clock->ticks)) * (steps->every / 10'000'000);
        }
        const std::lock_guard lock(moved->mutex);
        if (moved->seconds != seconds) {
            std::pair<qsizetype, qsizetype> failed;
            try {
                EncodedRows encoded = EncodeRows(*this, *movingRows, clock, seconds * 10'000'000, failed);
                moved->rows = std::move(encoded.rows);
                moved->rowTokens = std::move(encoded.rowTokens);
                moved->rowValues = std::move(encoded.rowValues);
            } catch (const FormatError&) {
                // Moved out of its type's range: sent as the script gives it.
                moved->rows = rows;
                moved->rowTokens = rowTokens;
                moved->rowValues = rowValues;
            }
            moved->seconds = seconds;
        }
        all = moved->rows;
        tokens = moved->rowTokens;
        values = moved->rowValues;
    }
    if (!between) return {all, rowCount};
    const std::vector<QByteArray>& judgedTokens = movingRows ? tokens : rowTokens;
    const std::vector<std::optional<WindowValue>>& judgedValues = movingRows ? values : rowValues;
    auto bound = [&](const QString& name) -> std::optional<WindowValue> {
        for (const RecordedParameter& p : parameters) {
            if (p.name.compare(name, Qt::CaseInsensitive) != 0) continue;
            if (!p.value) return std::nullopt;
            return WindowValueOf(*between, QJsonValue(*p.value));
        }
        return std::nullopt;
    };
    const auto from = bound(between->from);
    const auto to = bound(between->to);
    if (!from || !to) return {QByteArray(), 0};
    auto below = [this](const WindowValue& a, const WindowValue& b) {
        return between->dates ? a.ticks < b.ticks : a.number < b.number;
    };
    QByteArray kept;
    qint64 count = 0;
    for (size_t i = 0; i < judgedTokens.size(); ++i) {
        const auto& value = judgedValues[i];
        if (!value || below(*value, *from) || below(*to, *value)) continue;
        kept.append(judgedTokens[i]);
        ++count;
    }
    return {kept, count};
}

bool ParameterMatch::Matches(const RecordedParameter& parameter) const {
    if (parameter.name.compare(name, Qt::CaseInsensitive) != 0) return false;
    if (type && NormalizeType(parameter.type) != *type) return false;
    if (!value) return true;
    if (value->isNull()) return !parameter.value.has_value();
    if (!parameter.value) return false;
    if (value->isBool()) return *parameter.value == (value->toBool() ? QStringLiteral("1") : QStringLiteral("0"));
    if (value->isDouble()) {
        // Whole numbers compare exactly: as doubles, bigints past 2^53 would
        // match their neighbours.
        bool whole = false;
        const qint64 givenWhole = parameter.value->toLongLong(&whole);
        if (const auto wanted = ExactInteger(*value); wanted && whole) return givenWhole == *wanted;
        bool ok = false;
        const double given = parameter.value->toDouble(&ok);
        return ok && given == value->toDouble();
    }
    return *parameter.value == value->toString();
}

bool StatementMatch::Matches(const QString& text, const std::vector<RecordedParameter>& given) const {
    for (const ParameterMatch& wanted : parameters) {
        const bool found = std::any_of(given.begin(), given.end(), [&](const RecordedParameter& p) { return wanted.Matches(p); });
        if (!found) return false;
    }
    switch (kind) {
    case Kind::Equals: return text.trimmed() == equals;
    case Kind::Contains:
        for (const QString& fragment : contains)
            if (!text.contains(fragment)) return false;
        return true;
    case Kind::Regex: return regex.match(text).hasMatch();
    }
    return false;
}

int Script::Find(const QString& text, const std::vector<RecordedParameter>& parameters) const {
    for (size_t i = 0; i < statements.size(); ++i)
        if (statements[i].match.Matches(text, parameters)) return int(i);
    return -1;
}

std::optional<QString> EntraSignIn::UserOf(const QString& token) const {
    for (const Token& t : tokens)
        if (t.token == token) return t.user;
    return std::nullopt;
}

std::shared_ptr<const Script> ParseScript(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        const int line = int(json.left(error.offset).count('\n')) + 1;
        throw JsonError(QStringLiteral("line %1: %2").arg(line).arg(error.errorString()), line, QStringLiteral("$"));
    }
    const QString root = QStringLiteral("$");
    const QJsonObject o = RequireObject(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(), root);
    CheckKeys(o, root, {"version", "serverName", "database", "databases", "collation", "logins", "entra", "routing",
                        "loginFlood", "clock", "statements"});
    auto script = std::make_shared<Script>();
    if (o.contains(QStringLiteral("clock"))) {
        const QString text = RequireString(o.value(QStringLiteral("clock")), QStringLiteral("$.clock"));
        const std::optional<qint64> ticks = TicksOf(text);
        if (!ticks) Fail(QStringLiteral("$.clock"), QStringLiteral("expected a date and time"));
        script->clock = ScriptClock{*ticks};
    }
    if (o.contains(QStringLiteral("version"))) script->version = ParseVersion(o.value(QStringLiteral("version")), QStringLiteral("$.version"));
    if (o.contains(QStringLiteral("serverName"))) script->serverName = RequireString(o.value(QStringLiteral("serverName")), QStringLiteral("$.serverName"));
    if (o.contains(QStringLiteral("database"))) script->database = RequireString(o.value(QStringLiteral("database")), QStringLiteral("$.database"));
    if (o.contains(QStringLiteral("databases"))) {
        const QJsonArray databases = RequireArray(o.value(QStringLiteral("databases")), QStringLiteral("$.databases"));
        script->databases.emplace();
        for (qsizetype i = 0; i < databases.size(); ++i)
            script->databases->append(RequireString(databases[i], Item(QStringLiteral("$.databases"), i)));
    }
    if (o.contains(QStringLiteral("collation"))) {
        const QString name = RequireString(o.value(QStringLiteral("collation")), QStringLiteral("$.collation"));
        script->collation = FindCollation(name);
        if (!script->collation) Fail(QStringLiteral("$.collation"), QStringLiteral("unknown collation \"%1\"").arg(name));
    }
    if (o.contains(QStringLiteral("logins"))) {
        const QJsonArray logins = RequireArray(o.value(QStringLiteral("logins")), QStringLiteral("$.logins"));
        script->logins.emplace();
        for (qsizetype i = 0; i < logins.size(); ++i) {
            const QString p = Item(QStringLiteral("$.logins"), i);
            const QJsonObject l = RequireObject(logins[i], p);
            CheckKeys(l, p, {"user", "password"});
            script->logins->push_back({RequireString(l.value(QStringLiteral("user")), p + QStringLiteral(".user")),
                                       RequireString(l.value(QStringLiteral("password")), p + QStringLiteral(".password"))});
        }
    }
    if (o.contains(QStringLiteral("entra"))) {
        const QString p = QStringLiteral("$.entra");
        const QJsonObject e = RequireObject(o.value(QStringLiteral("entra")), p);
        CheckKeys(e, p, {"stsUrl", "spn", "tokens"});
        EntraSignIn entra;
        entra.stsUrl = RequireString(e.value(QStringLiteral("stsUrl")), p + QStringLiteral(".stsUrl"));
        entra.spn = RequireString(e.value(QStringLiteral("spn")), p + QStringLiteral(".spn"));
        const QJsonArray tokens = RequireArray(e.value(QStringLiteral("tokens")), p + QStringLiteral(".tokens"));
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            const QString tp = Item(p + QStringLiteral(".tokens"), i);
            const QJsonObject t = RequireObject(tokens[i], tp);
            CheckKeys(t, tp, {"token", "user"});
            entra.tokens.push_back({RequireString(t.value(QStringLiteral("token")), tp + QStringLiteral(".token")),
                                    RequireString(t.value(QStringLiteral("user")), tp + QStringLiteral(".user"))});
        }
        script->entra = std::move(entra);
    }
    if (o.contains(QStringLiteral("routing"))) {
        const QString p = QStringLiteral("$.routing");
        const QJsonObject r = RequireObject(o.value(QStringLiteral("routing")), p);
        CheckKeys(r, p, {"server", "port"});
        script->routing = Routing{RequireString(r.value(QStringLiteral("server")), p + QStringLiteral(".server")),
                                  quint16(Integer(r.value(QStringLiteral("port")), p + QStringLiteral(".port"), 1, 65535))};
    }
    if (o.contains(QStringLiteral("loginFlood")))
        script->loginFlood = ParseFlood(o.value(QStringLiteral("loginFlood")), QStringLiteral("$.loginFlood"));
    const QJsonArray statements = o.contains(QStringLiteral("statements"))
                                      ? RequireArray(o.value(QStringLiteral("statements")), QStringLiteral("$.statements"))
                                      : QJsonArray();
    for (qsizetype i = 0; i < statements.size(); ++i) {
        const QString p = Item(QStringLiteral("$.statements"), i);
        const QJsonObject s = RequireObject(statements[i], p);
        CheckKeys(s, p, {"match", "responses", "cycle"});
        ScriptStatement statement;
        if (s.contains(QStringLiteral("cycle")))
            statement.cycle = RequireBool(s.value(QStringLiteral("cycle")), p + QStringLiteral(".cycle"));
        statement.match = ParseMatch(s.value(QStringLiteral("match")), p + QStringLiteral(".match"));
        const QString rpath = p + QStringLiteral(".responses");
        const QJsonArray responses = RequireArray(s.value(QStringLiteral("responses")), rpath);
        if (responses.isEmpty()) Fail(rpath, QStringLiteral("expected at least one response"));
        for (qsizetype r = 0; r < responses.size(); ++r)
            statement.responses.push_back(ParseResponse(responses[r], Item(rpath, r), *script));
        script->statements.push_back(std::move(statement));
    }
    return script;
}

ServerMessage InvalidObjectError(const QString& statement, const QString& server) {
    static const QRegularExpression re(
        QStringLiteral(R"(\b(?:from|join|into|update)\s+((?:\[[^\]]+\]|[\w@#$]+)(?:\s*\.\s*(?:\[[^\]]+\]|[\w@#$]+))*))"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(statement);
    QString name;
    if (m.hasMatch()) {
        name = m.captured(1);
        name.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        static const QRegularExpression dots(QStringLiteral(R"(\s*\.\s*)"));
        name.replace(dots, QStringLiteral("."));
    } else {
        name = statement.simplified().left(128);
    }
    ServerMessage error;
    error.number = 208;
    error.severity = 16;
    error.state = 1;
    error.text = QStringLiteral("Invalid object name '%1'.").arg(name);
    error.server = server;
    error.line = 1;
    return error;
}

bool IsSessionOptions(const QString& statement) {
    static const QRegularExpression separators(QStringLiteral("[;\\r\\n]+"));
    bool any = false;
    for (const QString& part : statement.split(separators, Qt::SkipEmptyParts)) {
        const QString t = part.trimmed();
        if (t.isEmpty()) continue;
        if (!t.startsWith(QStringLiteral("set "), Qt::CaseInsensitive)) return false;
        any = true;
    }
    return any;
}

} // namespace quillmar::sqlsim
