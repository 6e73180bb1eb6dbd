#pragma once

#include "base/datetime.h"
#include "base/xml.h"
#include "monitor/health/health_records.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

// The XML deadlock reports that SQL Server's system_health session keeps:
// one report of the event files, or every report in the ring buffer.
namespace quillmar::checks::DeadlockReport {

// The longest text read, in UTF-16 code units; a longer one is taken as
// unreadable.
constexpr qsizetype kMaxCharacters = 32 * 1024 * 1024;

// The root element of `text` read as one XML document, with any DTD refused
// and nothing external resolved; none when the text is longer than the
// limit, holds a DTD or is not well-formed. Look-ups by name find elements
// in no namespace.
std::optional<xml::Element> Root(const QString& text);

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
QString Database(const xml::Element& process);
// A process's statement: the first frame of its execution stack whose
// shortened text is neither empty nor "unknown", else its shortened input
// buffer.
QString Statement(const xml::Element& process);

} // namespace quillmar::checks::DeadlockReport
