#include "monitor/store/stored_document.h"

#include "monitor/health/monitor_text.h"

#include <QStringDecoder>

#include <zlib.h>

#include <algorithm>

namespace quillmar::store::document {
namespace {

// Ends the inflate state on every way out.
struct InflateStream {
    z_stream stream{};
    bool ready = false;
    InflateStream() {
        // 16 + window bits: a gzip wrapper, and nothing else.
        ready = inflateInit2(&stream, 16 + MAX_WBITS) == Z_OK;
        if (!ready) throw FormatError(QStringLiteral("The stored document could not be unpacked: zlib failed to start."));
    }
    ~InflateStream() {
        if (ready) inflateEnd(&stream);
    }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;
};

[[noreturn]] void Damaged(const z_stream& stream, const char* fallback) {
    const char* why = stream.msg ? stream.msg : fallback;
    throw FormatError(QStringLiteral("The stored document is not a valid gzip stream: %1.").arg(QString::fromUtf8(why)));
}

void ReplaceUnpairedSurrogates(QString& text) {
    QChar* data = text.data();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i].isHighSurrogate() && i + 1 < size && data[i + 1].isLowSurrogate()) {
            ++i;
        } else if (data[i].isSurrogate()) {
            data[i] = QChar::ReplacementCharacter;
        }
    }
}

} // namespace

QString MissingAreaText() { return QStringLiteral("Not kept in the stored report."); }

QString JsonName(QStringView memberName) {
    QString name = memberName.toString();
    if (!name.isEmpty()) name[0] = name[0].toLower();
    return name;
}

QString TooLargeText(qsizetype cap) {
    return QStringLiteral("A stored document is larger than %1 MB unpacked; it was not read.")
        .arg(cap / (1024 * 1024));
}

QByteArray Inflate(QByteArrayView gzip, qsizetype cap) {
    QByteArray out;
    if (gzip.isEmpty()) return out;
    InflateStream inflater;
    z_stream& s = inflater.stream;
    const auto* input = reinterpret_cast<const Bytef*>(gzip.data());
    qsizetype consumed = 0;
    qsizetype produced = 0;
    constexpr qsizetype kChunk = 64 * 1024;
    constexpr qsizetype kMaxIn = std::numeric_limits<uInt>::max();
    for (;;) {
        if (s.avail_in == 0 && consumed < gzip.size()) {
            s.next_in = const_cast<Bytef*>(input + consumed);
            s.avail_in = static_cast<uInt>(std::min(gzip.size() - consumed, kMaxIn));
            consumed += s.avail_in;
        }
        if (produced == out.size()) {
            // Room for one byte past the cap tells a document that only just
            // fits from one that does not.
            const qsizetype room = std::min(kChunk, cap + 1 - produced);
            out.resize(produced + room);
        }
        s.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        s.avail_out = static_cast<uInt>(out.size() - produced);
        const int result = inflate(&s, Z_NO_FLUSH);
        produced = out.size() - s.avail_out;
        if (produced > cap) throw health::MonitorException(TooLargeText(cap));
        if (result == Z_STREAM_END) {
            if (s.avail_in == 0 && consumed == gzip.size()) break;
            // Another gzip member follows.
            if (inflateReset(&s) != Z_OK) Damaged(s, "reset failed");
            continue;
        }
        if (result == Z_BUF_ERROR && s.avail_in == 0 && consumed == gzip.size())
            Damaged(s, "the stream ends before its end");
        if (result != Z_OK && result != Z_BUF_ERROR) Damaged(s, "the data are damaged");
    }
    out.resize(produced);
    return out;
}

QString DecodeText(QByteArrayView bytes) {
    auto starts = [&bytes](std::initializer_list<unsigned char> mark) {
        if (bytes.size() < static_cast<qsizetype>(mark.size())) return false;
        return std::equal(mark.begin(), mark.end(), reinterpret_cast<const unsigned char*>(bytes.data()));
    };
    QStringConverter::Encoding encoding = QStringConverter::Utf16LE;
    qsizetype skip = 0;
    if (starts({0xFE, 0xFF})) {
        encoding = QStringConverter::Utf16BE;
        skip = 2;
    } else if (starts({0xFF, 0xFE, 0x00, 0x00})) {
        encoding = QStringConverter::Utf32LE;
        skip = 4;
    } else if (starts({0xFF, 0xFE})) {
        skip = 2;
    } else if (starts({0xEF, 0xBB, 0xBF})) {
        encoding = QStringConverter::Utf8;
        skip = 3;
    } else if (starts({0x00, 0x00, 0xFE, 0xFF})) {
        encoding = QStringConverter::Utf32BE;
        skip = 4;
    }
    // Stateless: an incomplete sequence at the end is an error, not a wait
    // for more. A second mark is text, as the first one names the encoding.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes.sliced(skip));
    ReplaceUnpairedSurrogates(text);
    return text;
}

QString Decompress(QByteArrayView blob) { return DecodeText(Inflate(blob)); }

json::Value ParseStrict(const QString& text) {
    // A UTF-16 code unit takes at most three UTF-8 bytes.
    return json::Parse(text.toUtf8(), json::ParseOptions{false, 3 * kMaxUnpackedBytes, kMaxDepth});
}

} // namespace quillmar::store::document
