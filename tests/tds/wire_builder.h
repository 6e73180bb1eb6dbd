#pragma once

// Builds wire bytes for the tests: integers, UTF-16 texts and whole tokens,
// so each test reads as the protocol's fields rather than hex dumps.

#include "tds/packet.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>

namespace quillmar::tds::test {

class Wire {
public:
    Wire& U8(uint8_t v) { bytes.append(char(v)); return *this; }
    Wire& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    Wire& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    Wire& U64(uint64_t v) { return U32(uint32_t(v)).U32(uint32_t(v >> 32)); }
    Wire& Raw(const QByteArray& b) { bytes.append(b); return *this; }
    Wire& Raw(std::initializer_list<uint8_t> b) { for (uint8_t x : b) U8(x); return *this; }
    Wire& Utf16(const QString& s) { for (QChar c : s) U16(c.unicode()); return *this; }
    Wire& BVarChar(const QString& s) { return U8(uint8_t(s.size())).Utf16(s); }
    Wire& UsVarChar(const QString& s) { return U16(uint16_t(s.size())).Utf16(s); }

    QByteArray bytes;
};

// The header of a packet handed to a flow; `last` ends the message.
inline PacketHeader Header(bool last, PacketType type = PacketType::TabularResult) {
    PacketHeader h;
    h.type = uint8_t(type);
    h.status = last ? PacketStatus::EndOfMessage : 0;
    return h;
}

// A collation: SQL_Latin1_General_CP1_CI_AS.
inline QByteArray Latin1Collation() { return QByteArray::fromHex("0904d00034"); }

// Tokens.
inline QByteArray ColMetadata(std::initializer_list<std::pair<QByteArray, QString>> columns) {
    Wire w;
    w.U8(0x81).U16(uint16_t(columns.size()));
    for (const auto& [typeInfo, name] : columns) w.U32(0).U16(0x0001).Raw(typeInfo).BVarChar(name);
    return w.bytes;
}

inline QByteArray Done(uint8_t token = 0xFD, uint16_t status = 0, uint16_t command = 0xC1, uint64_t rows = 0) {
    return Wire().U8(token).U16(status).U16(command).U64(rows).bytes;
}

inline QByteArray Message(uint8_t token, int32_t number, uint8_t severity, const QString& text, int32_t line = 1) {
    Wire body;
    body.U32(uint32_t(number)).U8(1).U8(severity).UsVarChar(text).BVarChar(QStringLiteral("sqlsim")).BVarChar(QString()).U32(uint32_t(line));
    return Wire().U8(token).U16(uint16_t(body.bytes.size())).Raw(body.bytes).bytes;
}

inline QByteArray EnvChangeText(uint8_t type, const QString& newValue, const QString& oldValue) {
    Wire body;
    body.U8(type).BVarChar(newValue).BVarChar(oldValue);
    return Wire().U8(0xE3).U16(uint16_t(body.bytes.size())).Raw(body.bytes).bytes;
}

inline QByteArray LoginAck(uint8_t major, uint8_t minor, uint16_t build) {
    Wire body;
    body.U8(1).Raw({0x74, 0x00, 0x00, 0x04}).BVarChar(QStringLiteral("Microsoft SQL Server")).U8(major).U8(minor).U8(uint8_t(build >> 8)).U8(uint8_t(build));
    return Wire().U8(0xAD).U16(uint16_t(body.bytes.size())).Raw(body.bytes).bytes;
}

} // namespace quillmar::tds::test
