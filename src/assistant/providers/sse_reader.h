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

// Reads server-sent events one line at a time from bytes given as they
// arrive: lines end at LF, CR or CR LF (also when the CR and the LF arrive
// apart); a leading byte-order mark is dropped; a blank
// line, or the end of the stream, hands on the pending event.
class SseReader {
public:
    SseReader() = default;
    // A body that has arrived whole.
    explicit SseReader(QByteArray body);

    // More bytes of the stream.
    void Append(QByteArrayView bytes);
    // No more bytes will come.
    void End();
    bool Ended() const { return ended_; }

    // The next whole event; none when the bytes so far hold no further
    // event (at the end of the stream, none is left).
    std::optional<SseEvent> Next();

private:
    // The next whole line without its line end; none when it has not all
    // arrived (or the stream has ended).
    std::optional<QString> NextLine();

    QByteArray buffer_;
    qsizetype at_ = 0;
    bool ended_ = false;
    bool started_ = false; // the byte-order mark was looked for
    bool afterCr_ = false;  // the last line ended at a CR that ended the bytes too
    // The event being read.
    std::optional<QString> name_;
    QStringList data_;
    bool hasData_ = false;
};

} // namespace quillmar::assistant
