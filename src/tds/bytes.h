#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quillmar::tds {

// UTF-16LE wire text to QString, without assuming the bytes are aligned.
QString Utf16LeToString(const uint8_t* data, size_t chars);

// Reads wire integers and strings from a span without ever passing its end.
// A read that lacks bytes answers false and consumes nothing.
class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const uint8_t* data, size_t size) : begin_(data), p_(data), end_(data + size) {}

    size_t Remaining() const { return size_t(end_ - p_); }
    size_t Offset() const { return size_t(p_ - begin_); }
    const uint8_t* Current() const { return p_; }
    bool Has(size_t n) const { return Remaining() >= n; }
    bool AtEnd() const { return p_ == end_; }

    // Goes back to a position this reader has passed (from Current()).
    void RewindTo(const uint8_t* position) { p_ = position; }

    bool Skip(size_t n) {
        if (!Has(n)) return false;
        p_ += n;
        return true;
    }
    bool Bytes(size_t n, const uint8_t*& out) {
        if (!Has(n)) return false;
        out = p_;
        p_ += n;
        return true;
    }
    bool U8(uint8_t& v) {
        if (!Has(1)) return false;
        v = *p_++;
        return true;
    }
    bool U16(uint16_t& v) {
        if (!Has(2)) return false;
        v = uint16_t(p_[0] | (p_[1] << 8));
        p_ += 2;
        return true;
    }
    bool U16Be(uint16_t& v) {
        if (!Has(2)) return false;
        v = uint16_t((p_[0] << 8) | p_[1]);
        p_ += 2;
        return true;
    }
    bool U32(uint32_t& v) {
        if (!Has(4)) return false;
        v = uint32_t(p_[0]) | (uint32_t(p_[1]) << 8) | (uint32_t(p_[2]) << 16) | (uint32_t(p_[3]) << 24);
        p_ += 4;
        return true;
    }
    bool U32Be(uint32_t& v) {
        if (!Has(4)) return false;
        v = (uint32_t(p_[0]) << 24) | (uint32_t(p_[1]) << 16) | (uint32_t(p_[2]) << 8) | uint32_t(p_[3]);
        p_ += 4;
        return true;
    }
    bool I32(int32_t& v) {
        uint32_t u;
        if (!U32(u)) return false;
        v = int32_t(u);
        return true;
    }
    bool U64(uint64_t& v) {
        if (!Has(8)) return false;
        uint32_t lo = 0, hi = 0;
        U32(lo);
        U32(hi);
        v = uint64_t(lo) | (uint64_t(hi) << 32);
        return true;
    }
    // B_VARCHAR: a count of UTF-16 units in one byte, then the units.
    bool BVarChar(QString& out) { return VarChar(1, out); }
    // US_VARCHAR: the same with a two-byte count.
    bool UsVarChar(QString& out) { return VarChar(2, out); }
    // B_VARBYTE: a byte count in one byte, then the bytes.
    bool BVarByte(const uint8_t*& data, size_t& size) {
        const uint8_t* start = p_;
        uint8_t n;
        if (!U8(n) || !Bytes(n, data)) {
            p_ = start;
            return false;
        }
        size = n;
        return true;
    }

private:
    bool VarChar(int countBytes, QString& out) {
        const uint8_t* start = p_;
        uint16_t n = 0;
        uint8_t n8 = 0;
        bool ok = countBytes == 1 ? (U8(n8) && ((n = n8), true)) : U16(n);
        const uint8_t* chars = nullptr;
        if (!ok || !Bytes(size_t(n) * 2, chars)) {
            p_ = start;
            return false;
        }
        out = Utf16LeToString(chars, n);
        return true;
    }

    const uint8_t* begin_ = nullptr;
    const uint8_t* p_ = nullptr;
    const uint8_t* end_ = nullptr;
};

// Appends wire integers and strings to a message being built.
class ByteWriter {
public:
    explicit ByteWriter(QByteArray& out) : out_(out) {}
    void U8(uint8_t v) { out_.append(char(v)); }
    void U16(uint16_t v) {
        char b[2] = {char(v), char(v >> 8)};
        out_.append(b, 2);
    }
    void U16Be(uint16_t v) {
        char b[2] = {char(v >> 8), char(v)};
        out_.append(b, 2);
    }
    void U32(uint32_t v) {
        char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        out_.append(b, 4);
    }
    void U32Be(uint32_t v) {
        char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        out_.append(b, 4);
    }
    void U64(uint64_t v) {
        U32(uint32_t(v));
        U32(uint32_t(v >> 32));
    }
    void Bytes(const void* data, size_t n) { out_.append(static_cast<const char*>(data), qsizetype(n)); }
    // The text as UTF-16LE, without a count.
    void Utf16(const QString& text);
    // Overwrites two bytes already written (little-endian).
    void PatchU16(qsizetype at, uint16_t v) {
        out_[at] = char(v);
        out_[at + 1] = char(v >> 8);
    }
    void PatchU32(qsizetype at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out_[at + i] = char(v >> (8 * i));
    }
    qsizetype Size() const { return out_.size(); }

private:
    QByteArray& out_;
};

} // namespace quillmar::tds
