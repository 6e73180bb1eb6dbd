#include "views/server/query_row_view_model.h"

#include "monitor/health/monitor_text.h"
#include "views/common/monitor_words.h"
#include "views/server/culture_numbers.h"

#include <QStringList>

namespace quillmar::views {

namespace {

QString Count(double value) { return CultureNumber(value, u"N0"); }

} // namespace

QueryRowViewModel::QueryRowViewModel(queries::TopQuery query, bool fromStore, bool perRun, DateTime readUtc, QObject* parent)
    : QObject(parent), query_(std::move(query)), fromStore_(fromStore), perRun_(perRun), readUtc_(readUtc) {}

QString QueryRowViewModel::CountText(double value) { return CultureNumber(value, value < 10 ? u"0.#" : u"N0"); }

QString QueryRowViewModel::Text() const { return health::MonitorText::Shorten(query_.Text, 400); }

QString QueryRowViewModel::Heading() const {
    return query_.Database.isEmpty() ? QStringLiteral("Query") : QStringLiteral("Query in ") + query_.Database;
}

QString QueryRowViewModel::Runs() const { return Count(static_cast<double>(query_.Executions)); }

QString QueryRowViewModel::Cpu() const {
    return MonitorWords::Milliseconds(perRun_ ? query_.AverageCpuMs() : static_cast<double>(query_.CpuMs));
}

QString QueryRowViewModel::Time() const {
    return MonitorWords::Milliseconds(perRun_ ? query_.AverageDurationMs() : static_cast<double>(query_.DurationMs));
}

QString QueryRowViewModel::Reads() const {
    return perRun_ ? CountText(query_.AverageReads()) : Count(static_cast<double>(query_.Reads));
}

QString QueryRowViewModel::Writes() const {
    return perRun_ ? CountText(query_.AverageWrites()) : Count(static_cast<double>(query_.Writes));
}

QString QueryRowViewModel::LastRun() const {
    return query_.LastRunUtc ? MonitorWords::Ago(*query_.LastRunUtc, readUtc_) : QString();
}

QString QueryRowViewModel::Totals() const {
    QString text = QStringLiteral("In all: ran ") + Count(static_cast<double>(query_.Executions)) +
                   (query_.Executions == 1 ? QStringLiteral(" time, ") : QStringLiteral(" times, ")) +
                   MonitorWords::Milliseconds(query_.CpuMs) + QStringLiteral(" of CPU, ") +
                   MonitorWords::Milliseconds(query_.DurationMs) + QStringLiteral(" in all, ") +
                   Count(static_cast<double>(query_.Reads)) + QStringLiteral(" reads and ") +
                   Count(static_cast<double>(query_.Writes)) + QStringLiteral(" writes");
    if (query_.Plans >= 2) text += QStringLiteral(", with ") + Count(query_.Plans) + QStringLiteral(" plans");
    return text + u'.';
}

QString QueryRowViewModel::EachRun() const {
    return QStringLiteral("Each run: ") + MonitorWords::Milliseconds(query_.AverageCpuMs()) + QStringLiteral(" of CPU, ") +
           MonitorWords::Milliseconds(query_.AverageDurationMs()) + QStringLiteral(" in all, ") +
           CountText(query_.AverageReads()) + QStringLiteral(" reads and ") + CountText(query_.AverageWrites()) +
           QStringLiteral(" writes.");
}

std::optional<QString> QueryRowViewModel::Waits() const {
    if (!query_.Waits || query_.Waits->empty()) return std::nullopt;
    QStringList waits;
    for (const queries::QueryWait& wait : *query_.Waits) {
        if (waits.size() == 4) break;
        waits.append(wait.Category + u' ' + MonitorWords::Milliseconds(wait.WaitMs));
    }
    return QStringLiteral("Waited on: ") + waits.join(QStringLiteral(", ")) + u'.';
}

std::optional<QString> QueryRowViewModel::TextNote() const {
    if (fromStore_) {
        return QStringLiteral("The history store keeps each query on one line, up to ") + Count(4000) +
               QStringLiteral(" characters.");
    }
    if (query_.Text.size() >= 65536 && query_.Text.endsWith(health::MonitorText::kEllipsis)) {
        return QStringLiteral("Cut short at ") + Count(65536) + QStringLiteral(" characters.");
    }
    return std::nullopt;
}

} // namespace quillmar::views

#include "moc_query_row_view_model.cpp"
