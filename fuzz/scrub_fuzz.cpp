// Scrubs outside text and checks that secrets written after it never show,
// whatever came before them (an unterminated quote or element, a key word, a
// cut block, a continued command). An input that starts with byte 0x01 is a
// recipe for a long text: two bytes of repetitions (little-endian), a head,
// a 0x00 byte and a unit, the unit repeated after the head; so the seeds of
// pathological texts (runs of blanks, quotes, escapes, key words) stay small.
#include "core/scrub.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr qsizetype kLongestRecipeText = 16 * 1024;

QString ScrubFuzzText(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (bytes.size() < 3 || data[0] != 0x01) return QString::fromUtf8(bytes);
    const int repeats = data[1] | (data[2] << 8);
    const QByteArray rest = bytes.mid(3);
    const qsizetype split = rest.indexOf('\0');
    QByteArray text = split < 0 ? rest : rest.left(split);
    const QByteArray unit = split < 0 ? QByteArray() : rest.mid(split + 1);
    for (int i = 0; i < repeats && !unit.isEmpty() && text.size() < kLongestRecipeText; ++i) text += unit;
    return QString::fromUtf8(text.left(kLongestRecipeText));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using quillmar::SecretScrubber;
    const QString text = ScrubFuzzText(data, size);
    const QString marker = QStringLiteral("Zq7Marker");
    if (text.contains(marker)) return 0;
    const QString planted = text + QStringLiteral("\nPassword=Zq7MarkerA\n{\"token\":\"Zq7MarkerB\"}\n"
                                                  "sqlcmd -S db -P Zq7MarkerC\nAuthorization: Bearer Zq7MarkerD\n");
    if (SecretScrubber::Scrub(planted).contains(marker)) std::abort();
    return 0;
}
