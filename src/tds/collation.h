#pragma once

#include "tds/bytes.h"

#include <QString>

#include <array>
#include <cstdint>

namespace quillmar::tds {

// Code page 1252 differs from Latin-1 only in 0x80 ... 0x9F; the five bytes
// it leaves unassigned keep their C1 control code, as Windows decodes them.
inline constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The five-byte collation of a char/varchar/text column (or of the session):
// a locale id with comparison flags and a version, and a sort id for the older
// SQL collations. Only the code page of its single-byte text matters here.
struct Collation {
    uint32_t info = 0; // locale id (20 bits), flags (8 bits), version (4 bits)
    uint8_t sortId = 0;

    static constexpr uint32_t kUtf8Flag = 1u << 26;

    uint32_t LocaleId() const { return info & 0xFFFFF; }
    bool IsUtf8() const { return (info & kUtf8Flag) != 0; }
    // The Windows code page of the collation's single-byte text; 65001 for a
    // UTF-8 collation. Unknown sort ids give 0.
    int CodePage() const;

    static bool Read(ByteReader& r, Collation& out);
    bool operator==(const Collation&) const = default;
};

// Turns single-byte (or UTF-8) column bytes into text for one code page.
// Code page 1252 and UTF-8 are decoded here; the others through iconv.
class TextDecoder {
public:
    TextDecoder() = default;
    explicit TextDecoder(int codePage) : codePage_(codePage) {}
    int CodePage() const { return codePage_; }
    // False when the code page is unknown to this machine.
    bool Supported() const;
    QString Decode(const uint8_t* data, size_t size) const;

private:
    int codePage_ = 1252;
};

} // namespace quillmar::tds
