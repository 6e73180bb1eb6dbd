// Deadlock reports are XML texts a server hands over. Whatever the text, the
// reader must give a report or nothing (never crash or hang), refuse any DTD
// and anything after the root element, and what it gives must keep its
// promises: reading the root and reading the report agree, the times are UTC
// and inside the window asked for, the statements are shortened, and a ring
// buffer cut short gives the first deadlocks of the whole one.
//
// The first byte may choose a form (any other first byte is part of a plain
// text read as UTF-8):
//   0x01  the rest, as UTF-8, inside a report's outer elements, so mutations
//         reach the process walk quickly;
//   0x02  the rest, as UTF-8, after a DTD: nothing may be read;
//   0x03  the rest as UTF-16LE code units, lone surrogates and all, as an
//         nvarchar column may hold them.
// Seed with fuzz/corpus/deadlock_report (copy it first: libFuzzer writes into
// its corpus):
//   cp -r fuzz/corpus/deadlock_report /tmp/deadlock-corpus
//   build-fuzz/fuzz/deadlock_report_fuzz -max_total_time=120 /tmp/deadlock-corpus
#include "monitor/checks/deadlock_report.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace quillmar;
namespace DeadlockReport = quillmar::checks::DeadlockReport;

namespace {

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "deadlock report invariant broken: %s\n", what);
    std::abort();
}

// A statement is shortened to 2000 characters and an ellipsis at most.
constexpr qsizetype kLongestStatement = 2001;

const DateTime kTime = DateTime::FromParts(2026, 3, 10, 7, 42, 11, 347, DateTimeKind::Local);
const DateTime kSince = DateTime::FromParts(2026, 3, 9, 9, 30, 0, 0, DateTimeKind::Utc);

void CheckProcesses(const health::DeadlockInfo& info) {
    for (const health::DeadlockProcess& process : info.Processes.Items()) {
        if (process.Statement.size() > kLongestStatement) Broken("statement not shortened");
        if (process.Statement != process.Statement.trimmed()) Broken("statement not trimmed");
    }
}

// The report read directly and the report read from the root element must
// agree: both readings see the same document.
void CheckParse(const QString& text) {
    const std::optional<health::DeadlockInfo> info = DeadlockReport::Parse(kTime, text);
    const std::optional<xml::Element> root = DeadlockReport::Root(text);
    const std::optional<xml::Element> deadlock = root ? root->Find(u"deadlock") : std::nullopt;
    if (info.has_value() != deadlock.has_value()) Broken("the report and the root reading disagree");
    if (root) {
        // A document that was read whole admits nothing after its root.
        for (const QString& after : {QStringLiteral("<deadlock/>"), QStringLiteral("x")}) {
            if (DeadlockReport::Root(text + after) || DeadlockReport::Parse(kTime, text + after))
                Broken("something after the root was accepted");
        }
    }
    if (!info) return;
    if (info->TimeUtc.Kind() != DateTimeKind::Utc || info->TimeUtc.Ticks() != kTime.Ticks())
        Broken("report time not the given time marked UTC");
    CheckProcesses(*info);

    std::vector<xml::Element> processes;
    if (const std::optional<xml::Element> list = deadlock->Child(u"process-list")) processes = list->Children(u"process");
    const auto& read = info->Processes.Items();
    if (read.size() != processes.size()) Broken("process count differs from the root reading");
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (read[i].Id != processes[i].AttributeText(u"id") ||
            read[i].Database != DeadlockReport::Database(processes[i]) ||
            read[i].Statement != DeadlockReport::Statement(processes[i]))
            Broken("process differs from the root reading");
    }
}

void CheckRingBuffer(const QString& text, DateTime since) {
    for (const health::DeadlockInfo& info : DeadlockReport::ReadRingBuffer(text, since)) {
        if (info.TimeUtc.Kind() != DateTimeKind::Utc) Broken("ring-buffer time not UTC");
        if (info.TimeUtc < since) Broken("ring-buffer report before the window");
        CheckProcesses(info);
    }
}

// A ring buffer cut short keeps what came before the cut: its deadlocks are
// the first ones of the whole text's.
void CheckCutRingBuffer(const QString& text) {
    qsizetype cut = text.size() * 2 / 3;
    if (cut > 0 && text[cut - 1].isHighSurrogate()) --cut;
    const std::vector<health::DeadlockInfo> whole = DeadlockReport::ReadRingBuffer(text, DateTime::MinValue);
    const std::vector<health::DeadlockInfo> part = DeadlockReport::ReadRingBuffer(text.left(cut), DateTime::MinValue);
    if (part.size() > whole.size()) Broken("a cut ring buffer gave more deadlocks than the whole");
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (part[i].TimeUtc != whole[i].TimeUtc || part[i].Processes.Items() != whole[i].Processes.Items())
            Broken("a cut ring buffer gave other deadlocks than the whole");
    }
}

void CheckRefused(const QString& text) {
    if (DeadlockReport::Root(text) || DeadlockReport::Parse(kTime, text)) Broken("a DTD was accepted");
    if (!DeadlockReport::ReadRingBuffer(text, DateTime::MinValue).empty()) Broken("a DTD was accepted in a ring buffer");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const qsizetype restSize = size > 0 ? static_cast<qsizetype>(size - 1) : 0;
    const std::uint8_t form = size > 0 ? data[0] : 0;
    QString text;
    switch (form) {
    case 0x01:
        text = QStringLiteral("<event name=\"xml_deadlock_report\" timestamp=\"2026-03-10T07:42:11.347Z\">"
                              "<data><value><deadlock>") +
               QString::fromUtf8(rest, restSize) + QStringLiteral("</deadlock></value></data></event>");
        break;
    case 0x02:
        text = QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE event [<!ENTITY e \"deadlock\">]>") +
               QString::fromUtf8(rest, restSize);
        CheckRefused(text);
        return 0;
    case 0x03:
        text.resize(restSize / 2);
        for (qsizetype i = 0; i < text.size(); ++i)
            text[i] = QChar(char16_t(std::uint8_t(rest[2 * i]) | (std::uint8_t(rest[2 * i + 1]) << 8)));
        break;
    default:
        text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
        break;
    }
    CheckParse(text);
    CheckRingBuffer(text, kSince);
    CheckRingBuffer(text, DateTime::MinValue);
    CheckCutRingBuffer(text);
    return 0;
}
