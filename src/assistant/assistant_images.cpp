#include "assistant/assistant_images.h"

#include "base/format.h"

#include <QByteArray>
#include <QLocale>

#include <array>
#include <cmath>

namespace quillmar::assistant {

namespace {

bool IsMediaTypeAllowed(const QString& mediaType) {
    static constexpr std::array<QStringView, 4> kTypes{u"image/png", u"image/jpeg", u"image/gif", u"image/webp"};
    for (const QStringView type : kTypes) {
        if (format::EqualsIgnoreCase(mediaType, type)) return true;
    }
    return false;
}

// Base64 as a strict decoder takes it: white space anywhere, whole groups of
// four, padding only at the end.
bool IsBase64(const QString& text) {
    QByteArray compact;
    compact.reserve(text.size());
    for (const QChar c : text) {
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') continue;
        if (c.unicode() > 0x7F) return false;
        compact.append(static_cast<char>(c.unicode()));
    }
    if (compact.isEmpty() || compact.size() % 4 != 0) return false;
    return static_cast<bool>(QByteArray::fromBase64Encoding(
        compact, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors));
}

// The size in MB with at most one decimal in the user's number format,
// rounded up so that a picture over the limit never reads as the limit.
QString Megabytes(qint64 bytes) {
    const double tenths = std::ceil(static_cast<double>(bytes) / 100'000.0);
    const double megabytes = tenths / 10.0;
    const bool whole = std::fmod(tenths, 10.0) == 0.0;
    return QLocale().toString(megabytes, 'f', whole ? 0 : 1);
}

} // namespace

qint64 AssistantImages::BytesOf(const QString& base64) {
    const qint64 n = base64.size();
    qint64 size = 3 * n / 4;
    if (n >= 2 && base64.endsWith(QLatin1String("=="))) {
        size -= 2;
    } else if (base64.endsWith(u'=')) {
        size -= 1;
    }
    return size;
}

void AssistantImages::Check(const std::optional<ImageList>& images) {
    if (!images || images->empty()) return;
    if (images->size() > static_cast<std::size_t>(kMaxCount)) {
        throw AssistantException(QStringLiteral("A question can carry up to ") + QString::number(kMaxCount) +
                                 QStringLiteral(" images; this one has ") + QString::number(images->size()) + u'.');
    }
    for (const AssistantImage& image : *images) {
        if (!IsMediaTypeAllowed(image.MediaType)) {
            throw AssistantException(QStringLiteral("An image must be a PNG, JPEG, GIF or WebP, not ") +
                                     image.MediaType + u'.');
        }
        if (IsBlank(image.Data) || !IsBase64(image.Data)) {
            throw AssistantException(QStringLiteral("An image's data is not base64."));
        }
        CheckSize(BytesOf(image.Data));
    }
}

void AssistantImages::CheckSize(qint64 bytes) {
    if (bytes > kMaxBytes) {
        throw AssistantException(QStringLiteral("An image can be up to ") + QString::number(kMaxBytes / 1'000'000) +
                                 QStringLiteral(" MB; this one is ") + Megabytes(bytes) + QStringLiteral(" MB."));
    }
}

} // namespace quillmar::assistant
