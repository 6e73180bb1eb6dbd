#include "monitor/checks/deadlock_report.h"

#include "base/format.h"
#include "monitor/health/monitor_text.h"

#include <QSet>

#include <memory>
#include <utility>

namespace quillmar::checks::DeadlockReport {

namespace {

constexpr int kDeadlockStatementLength = 2000;

// The whole text is kept: a statement is the text of a frame or an input
// buffer, and every attribute may be asked for.
std::shared_ptr<const xml::Tree> Read(const QString& text) {
    xml::ReadOptions options;
    options.maxCharacters = kMaxCharacters;
    options.keepText = true;
    return std::make_shared<const xml::Tree>(xml::Tree::Read(text, options));
}

health::DeadlockInfo Info(DateTime time, const xml::Element& deadlock) {
    QSet<QString> victims;
    if (const std::optional<xml::Element> list = deadlock.Child(u"victim-list")) {
        for (const xml::Element& victim : list->Children(u"victimProcess")) {
            if (const std::optional<QStringView> id = victim.Attribute(u"id")) victims.insert(id->toString());
        }
    }
    std::vector<health::DeadlockProcess> processes;
    if (const std::optional<xml::Element> list = deadlock.Child(u"process-list")) {
        for (const xml::Element& process : list->Children(u"process")) {
            const QString id = process.AttributeText(u"id");
            processes.push_back({id, victims.contains(id), Database(process), process.AttributeText(u"loginname"),
                                 process.AttributeText(u"hostname"), process.AttributeText(u"clientapp"),
                                 Statement(process)});
        }
    }
    return {time.WithKind(DateTimeKind::Utc), SharedList<health::DeadlockProcess>(std::move(processes))};
}

bool Blank(QStringView text) { return text.trimmed().isEmpty(); }

// An event's timestamp in UTC: ISO 8601 (a space may stand for the "T"), a
// time without a zone taken as UTC, one with an offset moved to UTC.
std::optional<DateTime> Timestamp(QStringView text) {
    QString iso = text.trimmed().toString();
    if (iso.size() > 10 && iso[10] == u' ') iso[10] = u'T';
    const std::optional<DateTime> parsed = DateTime::ParseIso(iso);
    if (!parsed) return std::nullopt;
    switch (parsed->Kind()) {
    case DateTimeKind::Utc:
        return parsed;
    case DateTimeKind::Local:
        return parsed->ToUniversalTime();
    default:
        return parsed->WithKind(DateTimeKind::Utc);
    }
}

} // namespace

std::optional<xml::Element> Root(const QString& text) {
    return xml::Element::RootOf(Read(text));
}

std::optional<health::DeadlockInfo> Parse(DateTime time, const QString& text) {
    const std::optional<xml::Element> root = Root(text);
    if (!root) return std::nullopt;
    const std::optional<xml::Element> deadlock = root->Find(u"deadlock");
    if (!deadlock) return std::nullopt;
    return Info(time, *deadlock);
}

std::vector<health::DeadlockInfo> ReadRingBuffer(const QString& text, DateTime since) {
    std::vector<health::DeadlockInfo> found;
    // A text that breaks part-way keeps what came before the break.
    const std::shared_ptr<const xml::Tree> tree = Read(text);
    const xml::Tree& read = *tree;
    const xml::Tree::Index name = read.FindName(u"name");
    const xml::Tree::Index timestamp = read.FindName(u"timestamp");
    for (xml::Tree::Index e = 0; e < read.Size();) {
        const bool event = read.NamespaceOf(e) == 0 && read.LocalName(e) == u"event" &&
                           read.Attribute(e, name) == QStringView(u"xml_deadlock_report");
        const std::optional<QStringView> stamp = event ? read.Attribute(e, timestamp) : std::nullopt;
        const std::optional<DateTime> time = stamp ? Timestamp(*stamp) : std::nullopt;
        if (!time || *time < since) {
            ++e;
            continue;
        }
        // The event with everything inside it, read as its own report; an
        // event the text broke inside ends the reading.
        if (!read.Closed(e)) break;
        if (const std::optional<xml::Element> deadlock = xml::Element(tree, e).Find(u"deadlock"))
            found.push_back(Info(*time, *deadlock));
        e = read.End(e);
    }
    return found;
}

QString Database(const xml::Element& process) {
    const QString name = process.AttributeText(u"currentdbname");
    if (!Blank(name)) return name;
    const QString id = process.AttributeText(u"currentdb");
    if (!Blank(id)) return QStringLiteral("database ") + id;
    return {};
}

QString Statement(const xml::Element& process) {
    if (const std::optional<xml::Element> stack = process.Child(u"executionStack")) {
        for (const xml::Element& frame : stack->Children(u"frame")) {
            const QString text = health::MonitorText::Shorten(frame.Text(), kDeadlockStatementLength);
            if (!text.isEmpty() && !format::EqualsIgnoreCase(text, u"unknown")) return text;
        }
    }
    const std::optional<xml::Element> input = process.Child(u"inputbuf");
    return health::MonitorText::Shorten(input ? input->Text() : QString(), kDeadlockStatementLength);
}

} // namespace quillmar::checks::DeadlockReport
