#include "tds/collation.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <vector>

namespace quillmar::tds {

namespace {

int CodePageOfSortId(uint8_t sortId) {
    if (sortId >= 30 && sortId <= 34) return 437;
    if ((sortId >= 40 && sortId <= 44) || sortId == 49 || (sortId >= 55 && sortId <= 61)) return 850;
    if ((sortId >= 51 && sortId <= 54) || (sortId >= 183 && sortId <= 186)) return 1252;
    if (sortId >= 80 && sortId <= 96) return 1250;
    if (sortId >= 104 && sortId <= 108) return 1251;
    if ((sortId >= 112 && sortId <= 114) || (sortId >= 120 && sortId <= 122) || sortId == 124) return 1253;
    if (sortId >= 128 && sortId <= 130) return 1254;
    if (sortId >= 136 && sortId <= 138) return 1255;
    if (sortId >= 144 && sortId <= 146) return 1256;
    if (sortId >= 152 && sortId <= 160) return 1257;
    return 0;
}

int CodePageOfLocale(uint32_t lcid) {
    // A few locales whose script differs from their language's default.
    switch (lcid & 0xFFFF) {
    case 0x0804: case 0x1004: return 936;             // Chinese (simplified)
    case 0x0404: case 0x0C04: case 0x1404: return 950; // Chinese (traditional)
    case 0x081A: return 1250;                          // Serbian (Latin)
    case 0x0C1A: case 0x082C: case 0x0843: return 1251; // Serbian, Azeri, Uzbek (Cyrillic)
    case 0x042C: case 0x0443: return 1254;             // Azeri, Uzbek (Latin)
    default: break;
    }
    switch (lcid & 0x3FF) { // primary language
    case 0x05: case 0x0E: case 0x15: case 0x18: case 0x1A: case 0x1B: case 0x1C: case 0x24: return 1250;
    case 0x02: case 0x19: case 0x22: case 0x23: case 0x2F: case 0x3F: case 0x40: case 0x44: case 0x50: return 1251;
    case 0x08: return 1253;
    case 0x1F: return 1254;
    case 0x0D: return 1255;
    case 0x01: case 0x20: case 0x29: return 1256;
    case 0x25: case 0x26: case 0x27: return 1257;
    case 0x2A: return 1258;
    case 0x1E: return 874;
    case 0x11: return 932;
    case 0x12: return 949;
    default: return 1252;
    }
}

QString DecodeCp1252(const uint8_t* data, size_t size) {
    QString text(qsizetype(size), Qt::Uninitialized);
    QChar* out = text.data();
    for (size_t i = 0; i < size; ++i) {
        uint8_t b = data[i];
        out[i] = QChar(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
    }
    return text;
}

QString DecodeWithIconv(int codePage, const uint8_t* data, size_t size) {
    QByteArray name = "CP" + QByteArray::number(codePage);
    iconv_t cd = iconv_open("UTF-16LE", name.constData());
    if (cd == iconv_t(-1)) return DecodeCp1252(data, size);
    // Every single- or double-byte code page gives at most one UTF-16 unit
    // per input byte.
    std::vector<char> out(size * 2 + 8);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(data));
    size_t inLeft = size;
    char* outp = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &outp, &outLeft) != size_t(-1)) break;
        if (errno == EILSEQ || errno == EINVAL) {
            // An invalid or cut sequence becomes U+FFFD and decoding goes on.
            ++in;
            --inLeft;
            if (outLeft < 2) break;
            *outp++ = char(0xFD);
            *outp++ = char(0xFF);
            outLeft -= 2;
        } else {
            break;
        }
    }
    iconv_close(cd);
    return Utf16LeToString(reinterpret_cast<const uint8_t*>(out.data()), size_t(outp - out.data()) / 2);
}

} // namespace

int Collation::CodePage() const {
    if (IsUtf8()) return 65001;
    if (sortId != 0) return CodePageOfSortId(sortId);
    return CodePageOfLocale(LocaleId());
}

bool Collation::Read(ByteReader& r, Collation& out) {
    if (!r.Has(5)) return false;
    r.U32(out.info);
    r.U8(out.sortId);
    return true;
}

bool TextDecoder::Supported() const {
    if (codePage_ == 1252 || codePage_ == 65001) return true;
    if (codePage_ <= 0) return false;
    QByteArray name = "CP" + QByteArray::number(codePage_);
    iconv_t cd = iconv_open("UTF-16LE", name.constData());
    if (cd == iconv_t(-1)) return false;
    iconv_close(cd);
    return true;
}

QString TextDecoder::Decode(const uint8_t* data, size_t size) const {
    if (size == 0) return QStringLiteral("");
    switch (codePage_) {
    case 1252: return DecodeCp1252(data, size);
    case 65001: return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    default: return DecodeWithIconv(codePage_, data, size);
    }
}

} // namespace quillmar::tds
