#include "demo_scripts.h"

#include "demo_facts.h"

#include "base/errors.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace quillmar::demo {

namespace {

// The moment each family of scripts was written for: the checks' scripts
// describe a server at their check time, the details and inventories theirs,
// the top queries theirs.
const DateTime kChecksWrittenAt = DateTime::FromParts(2026, 3, 10, 9, 30, 0, 0, DateTimeKind::Utc);
const DateTime kDetailsWrittenAt = DateTime::FromParts(2026, 11, 1, 10, 0, 0, 0, DateTimeKind::Utc);
const DateTime kQueriesWrittenAt = DateTime::FromParts(2026, 12, 1, 0, 0, 0, 0, DateTimeKind::Utc);

QDateTime ToQt(const DateTime& value) {
    return QDateTime::fromMSecsSinceEpoch((value.Ticks() - DateTime::UnixEpochTicks) / TimeSpan::TicksPerMillisecond,
                                          Qt::UTC);
}

// Keys whose texts are statements or declarations, never values.
bool HoldsNoTimes(const QString& key) {
    return key == u"equals" || key == u"contains" || key == u"regex" || key == u"type" || key == u"name";
}

struct Shift {
    qint64 seconds;
    qint64 days;
};

QString ShiftText(const QString& text, const Shift& shift) {
    static const QRegularExpression stamp(
        QStringLiteral(R"((?<![\d-])(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2}):(\d{2}))?(?!\d))"));
    QString out;
    qsizetype at = 0;
    for (auto it = stamp.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        QString moved = m.captured(0);
        if (date.isValid() && m.capturedLength(4) == 0) {
            moved = date.addDays(shift.days).toString(Qt::ISODate);
        } else if (date.isValid()) {
            const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
            if (time.isValid()) {
                const QDateTime shifted = QDateTime(date, time, Qt::UTC).addSecs(shift.seconds);
                moved = shifted.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
            }
        }
        out += QStringView(text).mid(at, m.capturedStart(0) - at);
        out += moved;
        at = m.capturedEnd(0);
    }
    out += QStringView(text).mid(at);
    return out;
}

QJsonValue ShiftValue(const QJsonValue& value, const Shift& shift) {
    if (value.isString()) return ShiftText(value.toString(), shift);
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& item : value.toArray()) out.append(ShiftValue(item, shift));
        return out;
    }
    if (value.isObject()) {
        QJsonObject out = value.toObject();
        for (auto it = out.begin(); it != out.end(); ++it)
            if (!HoldsNoTimes(it.key())) it.value() = ShiftValue(it.value(), shift);
        return out;
    }
    return value;
}

// A spread of factors around one: the step of a counter, a CPU figure; the
// i-th of a server's own sequence.
double Factor(int i, int salt) {
    return salt == 0 ? 0.5 + std::fmod(0.37 + i * 0.6180339887, 1.0) : 0.5 + Noise(quint64(i), 11, quint64(salt));
}

// A whole-number cell (a JSON number or, for bigint, a text), if it is one.
std::optional<qint64> WholeNumber(const QJsonValue& cell) {
    if (cell.isDouble()) {
        const double d = cell.toDouble();
        if (d == std::floor(d)) return static_cast<qint64>(d);
        return std::nullopt;
    }
    if (cell.isString()) {
        bool ok = false;
        const qint64 n = cell.toString().toLongLong(&ok);
        if (ok) return n;
    }
    return std::nullopt;
}

QJsonValue LikeCell(const QJsonValue& original, qint64 value) {
    if (original.isString()) return QString::number(value);
    return static_cast<double>(value);
}

// Each row of a response changed cell by cell.
QJsonObject MapRows(QJsonObject response, const std::function<QJsonArray(const QJsonArray&)>& row) {
    QJsonArray rows;
    for (const QJsonValue& r : response.value(QStringLiteral("rows")).toArray()) rows.append(row(r.toArray()));
    response.insert(QStringLiteral("rows"), rows);
    return response;
}

// Pairs of samples from the two a script gives: the counters that grow
// between them grow on from pair to pair, each pair by its own step.
QJsonArray SamplePairs(const QJsonObject& first, const QJsonObject& second, int checks, int salt) {
    const QJsonArray firstRows = first.value(QStringLiteral("rows")).toArray();
    const QJsonArray secondRows = second.value(QStringLiteral("rows")).toArray();
    QJsonArray responses;
    if (firstRows.size() != secondRows.size()) {
        for (int i = 0; i < checks; ++i) responses << first << second;
        return responses;
    }
    for (int i = 0; i < checks; ++i) {
        QJsonArray before;
        QJsonArray after;
        for (qsizetype r = 0; r < firstRows.size(); ++r) {
            QJsonArray a = firstRows[r].toArray();
            QJsonArray b = secondRows[r].toArray();
            for (qsizetype c = 0; c < a.size() && c < b.size(); ++c) {
                const std::optional<qint64> x = WholeNumber(a[c]);
                const std::optional<qint64> y = WholeNumber(b[c]);
                if (!x || !y || *x == *y) continue;
                const qint64 step = *y - *x;
                const qint64 start = *x + std::max<qint64>(step, 0) * qint64(std::llround(i * 1.5));
                const qint64 end = std::max<qint64>(0, start + std::llround(static_cast<double>(step) * Factor(i, salt)));
                a[c] = LikeCell(a[c], start);
                b[c] = LikeCell(b[c], end);
            }
            before.append(a);
            after.append(b);
        }
        QJsonObject one = first;
        one.insert(QStringLiteral("rows"), before);
        QJsonObject two = second;
        two.insert(QStringLiteral("rows"), after);
        responses << one << two;
    }
    return responses;
}

// Variants of a one-response statement, `vary` making the i-th from the
// row at a place of the response.
using Vary = std::function<QJsonArray(const QJsonArray&, int i, qsizetype place)>;
QJsonArray Variants(const QJsonObject& response, int count, const Vary& vary) {
    QJsonArray responses;
    for (int i = 0; i < count; ++i) {
        qsizetype place = 0;
        responses.append(MapRows(response, [&](const QJsonArray& row) { return vary(row, i, place++); }));
    }
    return responses;
}

int Percent(double value) { return static_cast<int>(std::clamp<double>(std::round(value), 0, 100)); }

// How much a CPU figure of the minutes before moves from check to check:
// within a third of itself, as a busy server's minutes differ.
double CpuSwing(int i, qsizetype place, int salt) { return 0.65 + 0.7 * Noise(quint64(i), quint64(place), quint64(salt) + 17); }

// The CPU of a ring-buffer record (process, idle), newest first: what the
// server uses now (the first record) stays, so every check, the overview's
// card and the store's newest point tell the same figure; the minutes
// before move, and what other processes use stays.
QJsonArray VaryRecord(const QJsonArray& row, int i, qsizetype place, int salt) {
    if (place == 0 || row.size() < 2 || !row[0].isDouble() || !row[1].isDouble()) return row;
    const double process = row[0].toDouble();
    const double idle = row[1].toDouble();
    const int moved = std::clamp(Percent(process * CpuSwing(i, place, salt)), 1, 99);
    const double others = std::max(0.0, 100 - process - idle);
    return QJsonArray{moved, Percent(std::max(0.0, 100 - moved - others))};
}

// The CPU percentage of a resource-statistics row moves, the newest row's
// aside; the rest stays.
QJsonArray VaryFirstPercent(const QJsonArray& row, int i, qsizetype place, int salt) {
    if (place == 0 || row.isEmpty() || !row[0].isDouble()) return row;
    QJsonArray out = row;
    out[0] = std::round(std::clamp(row[0].toDouble() * CpuSwing(i, place, salt), 0.0, 100.0) * 100) / 100;
    return out;
}

QJsonArray VaryCount(const QJsonArray& row, int i, int salt) {
    if (row.isEmpty() || !row[0].isDouble()) return row;
    QJsonArray out = row;
    out[0] = std::round(row[0].toDouble() * Factor(i, salt) * 1.3);
    return out;
}

QJsonArray Statements(const QJsonObject& script) { return script.value(QStringLiteral("statements")).toArray(); }


struct ScriptNames {
    QString check;
    QString details;
    QString inventory;
};

ScriptNames NamesOf(DemoKind kind) {
    switch (kind) {
    case DemoKind::SqlServerWindows:
        return {QStringLiteral("sqlserver-windows"), QStringLiteral("details-sqlserver"), QStringLiteral("inventory-sqlserver")};
    case DemoKind::SqlServerLinux:
        return {QStringLiteral("sqlserver-linux"), QStringLiteral("details-sqlserver"), QStringLiteral("inventory-sqlserver")};
    case DemoKind::AzureSqlDatabase:
        return {QStringLiteral("azure-sql-database"), QStringLiteral("details-azure-sql-database"),
                QStringLiteral("inventory-azure-sql-database")};
    case DemoKind::AzureSqlManagedInstance:
        return {QStringLiteral("azure-sql-managed-instance"), QStringLiteral("details-azure-sql-managed-instance"),
                QStringLiteral("inventory-azure-sql-managed-instance")};
    case DemoKind::AmazonRds:
        return {QStringLiteral("amazon-rds"), QStringLiteral("details-amazon-rds"), QStringLiteral("inventory-amazon-rds")};
    case DemoKind::RefusesPassword:
        return {QStringLiteral("sqlserver-windows-login-refused"), {}, {}};
    }
    return {};
}

} // namespace

QString StatementText(const QJsonObject& statement) {
    const QJsonObject match = statement.value(QStringLiteral("match")).toObject();
    if (match.contains(QStringLiteral("equals"))) return match.value(QStringLiteral("equals")).toString();
    QStringList parts;
    for (const QJsonValue& part : match.value(QStringLiteral("contains")).toArray()) parts << part.toString();
    return parts.join(u'\n') + match.value(QStringLiteral("contains")).toString();
}

QStringList ColumnNames(const QJsonObject& response) {
    QStringList names;
    for (const QJsonValue& column : response.value(QStringLiteral("columns")).toArray())
        names << column.toObject().value(QStringLiteral("name")).toString();
    return names;
}

QJsonObject ReadScript(const QString& name) {
    QFile file(QStringLiteral(":/quillmar/demo/scripts/") + name + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly))
        throw InvalidOperationError(QStringLiteral("The demo has no simulator script named ") + name + u'.');
    return QJsonDocument::fromJson(file.readAll()).object();
}

QJsonValue ShiftTimes(const QJsonValue& value, const DateTime& from, const DateTime& to) {
    const qint64 seconds = (to.Ticks() - from.Ticks()) / TimeSpan::TicksPerSecond;
    const qint64 days = ToQt(from).date().daysTo(ToQt(to).date());
    return ShiftValue(value, Shift{seconds, days});
}

double Noise(quint64 a, quint64 b, quint64 salt) {
    quint64 x = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull) * 0xBF58476D1CE4E5B9ull ^ salt;
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return static_cast<double>(x >> 11) / static_cast<double>(quint64(1) << 53);
}

void MoveBetweenChecks(QJsonObject& script, int checks, int salt) {
    QJsonArray statements = Statements(script);
    for (qsizetype s = 0; s < statements.size(); ++s) {
        QJsonObject statement = statements[s].toObject();
        const QJsonArray responses = statement.value(QStringLiteral("responses")).toArray();
        const QString text = StatementText(statement);
        QJsonArray moving;
        using std::placeholders::_1, std::placeholders::_2, std::placeholders::_3;
        if (responses.size() == 2) {
            moving = SamplePairs(responses[0].toObject(), responses[1].toObject(), checks, salt);
        } else if (responses.size() == 1 && text.contains(u"ProcessUtilization")) {
            moving = Variants(responses[0].toObject(), 7, std::bind(VaryRecord, _1, _2, _3, salt));
        } else if (responses.size() == 1 && text.contains(u"sys.dm_db_resource_stats")) {
            moving = Variants(responses[0].toObject(), 7, std::bind(VaryFirstPercent, _1, _2, _3, salt));
        } else if (responses.size() == 1 && text.startsWith(u"SELECT COUNT(*) FROM sys.dm_os_waiting_tasks")) {
            moving = Variants(responses[0].toObject(), 5, std::bind(VaryCount, _1, _2, salt));
        } else {
            continue;
        }
        statement.insert(QStringLiteral("responses"), moving);
        statement.insert(QStringLiteral("cycle"), true);
        statements[s] = statement;
    }
    script.insert(QStringLiteral("statements"), statements);
}

void Settle(DemoKind kind, QJsonObject& script) {
    QJsonArray statements = Statements(script);
    for (qsizetype s = 0; s < statements.size(); ++s) {
        QJsonObject statement = statements[s].toObject();
        const QString text = StatementText(statement);
        std::function<QJsonArray(const QJsonArray&)> row;
        if (kind == DemoKind::AzureSqlDatabase && text.startsWith(u"SELECT TOP (@rows) r.session_id, r.total_elapsed_time")) {
            row = [](const QJsonArray&) { return QJsonArray(); };
        } else if (text.contains(u"SELECT TOP (@count)")) {
            // query_hash, db, text, ...
            row = [](const QJsonArray& cells) {
                return cells.size() > 2 && !cells[2].toString().trimmed().isEmpty() ? cells : QJsonArray();
            };
        } else if (kind == DemoKind::SqlServerLinux && text.contains(u"sys.dm_os_volume_stats")) {
            // total_mb, available_mb
            row = [](QJsonArray cells) {
                if (cells.size() >= 6 && cells[4].isDouble() && cells[5].isDouble())
                    cells[5] = std::max(cells[5].toDouble(), std::floor(cells[4].toDouble() / 3));
                return cells;
            };
        } else {
            continue;
        }
        QJsonArray responses;
        for (const QJsonValue& response : statement.value(QStringLiteral("responses")).toArray()) {
            QJsonObject settled = MapRows(response.toObject(), row);
            QJsonArray rows;
            for (const QJsonValue& r : settled.value(QStringLiteral("rows")).toArray())
                if (!r.toArray().isEmpty()) rows.append(r);
            settled.insert(QStringLiteral("rows"), rows);
            responses.append(settled);
        }
        statement.insert(QStringLiteral("responses"), responses);
        statements[s] = statement;
    }
    script.insert(QStringLiteral("statements"), statements);
}

QJsonObject ServerScript(DemoKind kind, const DateTime& start) {
    const ScriptNames names = NamesOf(kind);
    QJsonObject script = ShiftTimes(ReadScript(names.check), kChecksWrittenAt, start).toObject();
    MoveBetweenChecks(script, 24, static_cast<int>(kind) + 1);
    QJsonArray statements = Statements(script);
    auto add = [&](const QString& name, const DateTime& writtenAt) {
        if (name.isEmpty()) return;
        QJsonObject part = ReadScript(name);
        for (const QJsonValue& statement : Statements(ShiftTimes(part, writtenAt, start).toObject()))
            statements.append(statement);
    };
    add(names.details, kDetailsWrittenAt);
    add(names.inventory, kDetailsWrittenAt);
    if (kind != DemoKind::RefusesPassword) {
        add(QStringLiteral("queries-plan-cache"), kQueriesWrittenAt);
        add(QStringLiteral("queries-query-store"), kQueriesWrittenAt);
    }
    script.insert(QStringLiteral("statements"), statements);
    Settle(kind, script);
    if (kind != DemoKind::RefusesPassword) ApplyFacts(FactsOf(kind), kind, script, start);
    return script;
}

} // namespace quillmar::demo
