#pragma once

// Little helpers for writing and reading the byte layouts of TDS: integers in
// either byte order, UTF-16LE texts with their length prefixes, and a reader
// that never reads past its span (every read reports failure instead).

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>

namespace quillmar::sqlsim {

class ByteWriter {
public:
    explicit ByteWriter(QByteArray& out) : out_(out) {}

    void U8(quint8 v) { out_.append(char(v)); }
    void U16(quint16 v) { Le(v, 2); }
    void U32(quint32 v) { Le(v, 4); }
    void U64(quint64 v) { Le(v, 8); }
    void U16Be(quint16 v) { Be(v, 2); }
    void U32Be(quint32 v) { Be(v, 4); }
    // The low `bytes` bytes of v, least significant first.
    void Le(quint64 v, int bytes) {
        for (int i = 0; i < bytes; ++i) out_.append(char((v >> (8 * i)) & 0xFF));
    }
    void Be(quint64 v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out_.append(char((v >> (8 * i)) & 0xFF));
    }
    void Bytes(const QByteArray& b) { out_.append(b); }
    void Bytes(const char* p, qsizetype n) { out_.append(p, n); }
    void Utf16(const QString& s) {
        out_.append(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    }
    // B_VARCHAR: a character count in one byte, then UTF-16LE.
    void BVarchar(const QString& s) {
        const QString t = s.left(255);
        U8(quint8(t.size()));
        Utf16(t);
    }
    // US_VARCHAR: a character count in two bytes, then UTF-16LE.
    void UsVarchar(const QString& s) {
        const QString t = s.left(65535);
        U16(quint16(t.size()));
        Utf16(t);
    }
    qsizetype Size() const { return out_.size(); }
    QByteArray& Buffer() { return out_; }

private:
    QByteArray& out_;
};

class ByteReader {
public:
    ByteReader(const char* data, qsizetype size) : p_(data), size_(size) {}
    explicit ByteReader(const QByteArray& b) : ByteReader(b.constData(), b.size()) {}

    qsizetype Remaining() const { return size_ - pos_; }
    qsizetype Position() const { return pos_; }
    bool Ok() const { return ok_; }

    quint64 Le(int bytes) {
        if (!Need(bytes)) return 0;
        quint64 v = 0;
        for (int i = 0; i < bytes; ++i) v |= quint64(quint8(p_[pos_ + i])) << (8 * i);
        pos_ += bytes;
        return v;
    }
    quint64 Be(int bytes) {
        if (!Need(bytes)) return 0;
        quint64 v = 0;
        for (int i = 0; i < bytes; ++i) v = (v << 8) | quint8(p_[pos_ + i]);
        pos_ += bytes;
        return v;
    }
    quint8 U8() { return quint8(Le(1)); }
    quint16 U16() { return quint16(Le(2)); }
    quint32 U32() { return quint32(Le(4)); }
    quint64 U64() { return Le(8); }
    quint16 U16Be() { return quint16(Be(2)); }
    quint32 U32Be() { return quint32(Be(4)); }
    QByteArray Bytes(qsizetype n) {
        if (n < 0 || !Need(n)) return {};
        QByteArray b(p_ + pos_, n);
        pos_ += n;
        return b;
    }
    QString Utf16(qsizetype chars) {
        if (chars < 0 || !Need(chars * 2)) return {};
        QString s(chars, Qt::Uninitialized);
        std::memcpy(s.data(), p_ + pos_, size_t(chars) * 2);
        pos_ += chars * 2;
        return s;
    }
    // The next `n` bytes as a reader of their own (failing this one when
    // they are not all here).
    ByteReader Sub(qsizetype n) {
        if (n < 0 || !Need(n)) {
            ByteReader none(p_, 0);
            none.ok_ = false;
            return none;
        }
        ByteReader sub(p_ + pos_, n);
        pos_ += n;
        return sub;
    }
    const char* Current() const { return p_ + pos_; }
    // Marks the read as failed (a value the layout does not allow).
    void Fail() { ok_ = false; }
    QString BVarchar() { return Utf16(U8()); }
    QString UsVarchar() { return Utf16(U16()); }
    void Skip(qsizetype n) {
        if (n < 0 || !Need(n)) return;
        pos_ += n;
    }

private:
    bool Need(qsizetype n) {
        if (!ok_ || n > size_ - pos_) {
            ok_ = false;
            return false;
        }
        return true;
    }

    const char* p_;
    qsizetype size_;
    qsizetype pos_ = 0;
    bool ok_ = true;
};

} // namespace quillmar::sqlsim
