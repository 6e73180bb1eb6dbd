#include "assistant/providers/sse_reader.h"

namespace quillmar::assistant {

SseReader::SseReader(QByteArray body) : body_(std::move(body)) {
    if (body_.startsWith("\xEF\xBB\xBF")) at_ = 3;
}

std::optional<QString> SseReader::NextLine() {
    if (at_ >= body_.size()) return std::nullopt;
    const qsizetype start = at_;
    qsizetype end = start;
    while (end < body_.size() && body_[end] != '\n' && body_[end] != '\r') ++end;
    at_ = end;
    if (at_ < body_.size()) {
        if (body_[at_] == '\r' && at_ + 1 < body_.size() && body_[at_ + 1] == '\n') ++at_;
        ++at_;
    }
    return QString::fromUtf8(body_.constData() + start, end - start);
}

std::optional<SseEvent> SseReader::Next() {
    std::optional<QString> name;
    QStringList data;
    bool hasData = false;
    while (true) {
        const std::optional<QString> line = NextLine();
        if (!line) {
            if (hasData) return SseEvent{name, data.join(u'\n')};
            return std::nullopt;
        }
        if (line->isEmpty()) {
            if (hasData) return SseEvent{name, data.join(u'\n')};
            name.reset();
            continue;
        }
        if (line->startsWith(u':')) continue;
        if (line->startsWith(QLatin1String("event:"))) {
            name = line->mid(6).trimmed();
        } else if (line->startsWith(QLatin1String("data:"))) {
            qsizetype from = 5;
            while (from < line->size() && line->at(from).isSpace()) ++from;
            data.append(line->mid(from));
            hasData = true;
        }
    }
}

} // namespace quillmar::assistant
