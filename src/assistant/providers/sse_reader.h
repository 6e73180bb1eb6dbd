#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmar::assistant {

// One server-sent event: the name of its last "event:" line (none without
// one) and its data lines joined with "\n".
struct SseEvent {
    std::optional<QString> Name;
    QString Data;

    bool operator==(const SseEvent&) const = default;
};

// Reads server-sent events from a body that has arrived whole, one line at a
// time: lines end at LF, CR or CR LF; a leading byte-order mark is dropped;
// a blank line or the end of the body hands on the pending event.
class SseReader {
public:
    explicit SseReader(QByteArray body);

    // The next event; none at the end of the body.
    std::optional<SseEvent> Next();

private:
    // The next line without its line end; none at the end of the body.
    std::optional<QString> NextLine();

    QByteArray body_;
    qsizetype at_ = 0;
};

} // namespace quillmar::assistant
