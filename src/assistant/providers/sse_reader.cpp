#include "assistant/providers/sse_reader.h"

namespace quillmar::assistant {

namespace {

constexpr QByteArrayView kByteOrderMark = "\xEF\xBB\xBF";

} // namespace

SseReader::SseReader(QByteArray body) : buffer_(std::move(body)) { End(); }

void SseReader::Append(QByteArrayView bytes) {
    // What has been read is dropped once it is most of the buffer, so a long
    // stream keeps only its unread tail.
    if (at_ > 0 && at_ >= buffer_.size() / 2) {
        buffer_.remove(0, at_);
        at_ = 0;
    }
    buffer_.append(bytes);
}

void SseReader::End() { ended_ = true; }

std::optional<QString> SseReader::NextLine() {
    if (!started_) {
        // Too few bytes to tell whether a mark starts the stream.
        if (!ended_ && buffer_.size() < kByteOrderMark.size() && kByteOrderMark.startsWith(buffer_)) return std::nullopt;
        if (buffer_.startsWith(kByteOrderMark)) at_ = kByteOrderMark.size();
        started_ = true;
    }
    if (afterCr_ && at_ < buffer_.size()) {
        // The LF of a CR LF that was split between two pieces.
        if (buffer_[at_] == '\n') ++at_;
        afterCr_ = false;
    }
    const qsizetype start = at_;
    qsizetype end = start;
    while (end < buffer_.size() && buffer_[end] != '\n' && buffer_[end] != '\r') ++end;
    if (end == buffer_.size()) {
        // A last line without its line end counts only at the end of the stream.
        if (!ended_ || end == start) return std::nullopt;
        at_ = end;
    } else if (buffer_[end] == '\r') {
        at_ = end + 1;
        if (at_ < buffer_.size()) {
            if (buffer_[at_] == '\n') ++at_;
        } else {
            afterCr_ = true;
        }
    } else {
        at_ = end + 1;
    }
    return QString::fromUtf8(buffer_.constData() + start, end - start);
}

std::optional<SseEvent> SseReader::Next() {
    const auto take = [this] {
        SseEvent event{std::move(name_), data_.join(u'\n')};
        name_.reset();
        data_.clear();
        hasData_ = false;
        return event;
    };
    while (true) {
        const std::optional<QString> line = NextLine();
        if (!line) {
            if (ended_ && hasData_) return take();
            return std::nullopt;
        }
        if (line->isEmpty()) {
            if (hasData_) return take();
            name_.reset();
            continue;
        }
        if (line->startsWith(u':')) continue;
        if (line->startsWith(QLatin1String("event:"))) {
            name_ = line->mid(6).trimmed();
        } else if (line->startsWith(QLatin1String("data:"))) {
            qsizetype from = 5;
            while (from < line->size() && line->at(from).isSpace()) ++from;
            data_.append(line->mid(from));
            hasData_ = true;
        }
    }
}

} // namespace quillmar::assistant
