#pragma once

#include "base/datetime.h"
#include "monitor/health/health_records.h"

#include <QString>
#include <QStringView>

#include <memory>
#include <optional>
#include <vector>

// The XML deadlock reports that SQL Server's system_health session keeps:
// one report of the event files, or every report in the ring buffer.
namespace quillmar::checks {

// One element of a read XML text: its name, its unqualified attributes, its
// child elements and the text inside it. The elements of a text are kept in
// one flat list, so nothing here recurses however deep the text nests.
class XmlElement {
public:
    // The longest text read, in UTF-16 code units; a longer one is taken as
    // unreadable.
    static constexpr qsizetype kMaxCharacters = 32 * 1024 * 1024;

    // The root element of `text` read as one XML document, with any DTD
    // refused and nothing external resolved; none when the text is longer
    // than the limit, holds a DTD or is not well-formed.
    static std::optional<XmlElement> Read(const QString& text);

    // The local name; an element in a namespace has none (empty).
    QStringView Name() const;
    // The attribute without a namespace of that name; none when missing.
    std::optional<QStringView> Attribute(QStringView name) const;
    // The attribute's value, or the empty text when it is missing.
    QString AttributeText(QStringView name) const;
    // The first child element of that name, and every one in document order.
    std::optional<XmlElement> Child(QStringView name) const;
    std::vector<XmlElement> Children(QStringView name) const;
    // The element itself when it has that name, else its first descendant of
    // that name in document order.
    std::optional<XmlElement> Find(QStringView name) const;
    // Every piece of text inside the element, in document order.
    QString Text() const;

private:
    struct Document;
    friend class XmlReading;
    XmlElement(std::shared_ptr<const Document> document, std::size_t index)
        : document_(std::move(document)), index_(index) {}

    std::shared_ptr<const Document> document_;
    std::size_t index_ = 0;
};

namespace DeadlockReport {

// The deadlock of one report: the first "deadlock" element anywhere in the
// text, its processes in report order, marked as victims from its victim
// list. `time` is marked as UTC with its value unchanged. None when the text
// holds no deadlock element or is not readable XML (a DTD included).
std::optional<health::DeadlockInfo> Parse(DateTime time, const QString& text);

// The deadlocks of the "xml_deadlock_report" events of a ring buffer whose
// timestamp is at or after `since`, in document order. An event without a
// readable timestamp is skipped; a text that stops being well-formed gives
// the deadlocks read before that point.
std::vector<health::DeadlockInfo> ReadRingBuffer(const QString& text, DateTime since);

// A process's database: "currentdbname", else "database " and the
// "currentdb" id, else the empty text.
QString Database(const XmlElement& process);
// A process's statement: the first frame of its execution stack whose
// shortened text is neither empty nor "unknown", else its shortened input
// buffer.
QString Statement(const XmlElement& process);

} // namespace DeadlockReport
} // namespace quillmar::checks
