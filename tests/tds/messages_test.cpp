// Packets, PRELOGIN, the encryption decision, LOGIN7 and SQL batches.
#include "tds/bytes.h"
#include "tds/login7.h"
#include "tds/packet.h"
#include "tds/prelogin.h"
#include "tds/sql_batch.h"
#include "wire_builder.h"

#include <gtest/gtest.h>

using namespace quillmar::tds;
using namespace quillmar::tds::test;

namespace {

const uint8_t* U(const QByteArray& b) { return reinterpret_cast<const uint8_t*>(b.constData()); }

TEST(Packets, HeaderIsReadBigEndianAndChecked) {
    PacketHeader h;
    QByteArray ok = QByteArray::fromHex("0401002a00350100");
    ASSERT_TRUE(DecodePacketHeader(U(ok), 8, h).IsOk());
    EXPECT_EQ((PacketHeader{4, 1, 42, 53, 1, 0}), h);
    EXPECT_TRUE(DecodePacketHeader(U(ok), 7, h).IsNeedMore());
    EXPECT_TRUE(DecodePacketHeader(U(QByteArray::fromHex("0401000700000100")), 8, h).IsMalformed());
    EXPECT_TRUE(DecodePacketHeader(U(QByteArray::fromHex("0403000800000100")), 8, h).IsMalformed());
}

TEST(Packets, MessagesAreCutAtThePacketSizeAndNumbered) {
    QByteArray payload(1000, 'x');
    QByteArray wire = EncodeMessage(PacketType::SqlBatch, payload, 512);
    PacketReader reader;
    reader.Feed(wire.constData(), size_t(wire.size()));
    QByteArray joined;
    std::vector<PacketHeader> headers;
    PacketHeader h;
    const uint8_t* p;
    size_t n;
    while (reader.Next(h, p, n).IsOk()) {
        headers.push_back(h);
        joined.append(reinterpret_cast<const char*>(p), qsizetype(n));
    }
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0].length, 512);
    EXPECT_FALSE(headers[0].EndOfMessage());
    EXPECT_TRUE(headers[1].EndOfMessage());
    EXPECT_EQ(headers[1].packetId, 2);
    EXPECT_EQ(joined, payload);

    QByteArray attention = EncodeMessage(PacketType::Attention, {}, 4096);
    EXPECT_EQ(attention, QByteArray::fromHex("0601000800000100"));
}

TEST(Packets, ReaderWaitsForWholePacketsSplitAnywhere) {
    QByteArray wire = EncodeMessage(PacketType::TabularResult, QByteArray(700, 'y'), 512);
    for (qsizetype cut = 0; cut <= wire.size(); ++cut) {
        PacketReader reader;
        reader.Feed(wire.constData(), size_t(cut));
        int packets = 0;
        PacketHeader h;
        const uint8_t* p;
        size_t n;
        while (reader.Next(h, p, n).IsOk()) ++packets;
        reader.Feed(wire.constData() + cut, size_t(wire.size() - cut));
        while (reader.Next(h, p, n).IsOk()) ++packets;
        ASSERT_EQ(packets, 2) << "cut at " << cut;
    }
}

QByteArray ServerPrelogin(uint8_t encryption) {
    // VERSION 16.0.4135, ENCRYPTION, INSTOPT "\0", THREADID empty, MARS 0.
    Wire w;
    w.U8(0).Raw({0, 26, 0, 6}).U8(1).Raw({0, 32, 0, 1}).U8(2).Raw({0, 33, 0, 1}).U8(3).Raw({0, 34, 0, 0}).U8(4).Raw({0, 34, 0, 1}).U8(0xFF);
    w.Raw({16, 0, 0x10, 0x27, 0, 0}).U8(encryption).U8(0).U8(0);
    return w.bytes;
}

TEST(Prelogin, RequestAsksForEncryption) {
    QByteArray request = EncodePrelogin(PreloginRequest{});
    // Five options, then the terminator; ENCRYPTION (option 1) is ENCRYPT_ON.
    ASSERT_EQ(uint8_t(request[25]), 0xFF);
    EXPECT_EQ(uint8_t(request[5]), 0x01);
    uint16_t offset = uint16_t((uint8_t(request[6]) << 8) | uint8_t(request[7]));
    EXPECT_EQ(uint8_t(request[offset]), Encryption::On);
}

TEST(Prelogin, ServerAnswerIsReadAndEveryTruncationRefused) {
    QByteArray answer = ServerPrelogin(Encryption::On);
    PreloginResponse r;
    ASSERT_TRUE(DecodePreloginResponse(U(answer), size_t(answer.size()), r).IsOk());
    EXPECT_EQ(r.version, 0x10001027u);
    EXPECT_EQ(r.encryption, Encryption::On);
    for (qsizetype length = 0; length < answer.size(); ++length) {
        QByteArray prefix = answer.left(length);
        EXPECT_TRUE(DecodePreloginResponse(U(prefix), size_t(prefix.size()), r).IsMalformed()) << length;
    }
}

TEST(Prelogin, OptionsOutsideTheMessageUnknownOrMissingAreRefused) {
    PreloginResponse r;
    QByteArray outside = Wire().U8(0).Raw({0, 6, 0, 50}).U8(0xFF).bytes;
    EXPECT_TRUE(DecodePreloginResponse(U(outside), size_t(outside.size()), r).IsMalformed());
    QByteArray unknown = Wire().U8(9).Raw({0, 6, 0, 0}).U8(0xFF).bytes;
    EXPECT_TRUE(DecodePreloginResponse(U(unknown), size_t(unknown.size()), r).IsMalformed());
    QByteArray noEncryption = Wire().U8(0).Raw({0, 6, 0, 6}).U8(0xFF).Raw({16, 0, 0, 0, 0, 0}).bytes;
    EXPECT_TRUE(DecodePreloginResponse(U(noEncryption), size_t(noEncryption.size()), r).IsMalformed());
}

TEST(Prelogin, EncryptionDecisionForEveryServerAnswer) {
    struct Cell {
        uint8_t server;
        EncryptionOutcome outcome;
    };
    for (Cell c : {Cell{Encryption::Off, EncryptionOutcome::EncryptAll}, Cell{Encryption::On, EncryptionOutcome::EncryptAll},
                   Cell{Encryption::Required, EncryptionOutcome::EncryptAll},
                   Cell{Encryption::NotSupported, EncryptionOutcome::ServerCannotEncrypt},
                   Cell{0x04, EncryptionOutcome::InvalidAnswer}, Cell{0x80, EncryptionOutcome::InvalidAnswer},
                   Cell{0xFF, EncryptionOutcome::InvalidAnswer}})
        EXPECT_EQ(NegotiateEncryption(c.server), c.outcome) << int(c.server);
}

// Reads one offset/length pair of LOGIN7's fixed part as text.
QString LoginField(const QByteArray& login, int pair) {
    ByteReader r(U(login) + 36 + pair * 4, 4);
    uint16_t offset, length;
    r.U16(offset);
    r.U16(length);
    return Utf16LeToString(U(login) + offset, length);
}

TEST(Login7, FieldsPasswordAndFeaturesAreWhereTheHeaderSays) {
    Login7Request q;
    q.packetSize = 8000;
    q.hostName = QStringLiteral("desk");
    q.userName = QStringLiteral("monitor");
    q.password = SecretText(u"a\u00e9");
    q.appName = QStringLiteral("Quillmar");
    q.serverName = QStringLiteral("db1");
    q.database = QStringLiteral("master");
    q.features.append(FeatureRequest{FeatureId::Utf8Support, {}});
    QByteArray login = EncodeLogin7(q);

    ByteReader r(U(login), size_t(login.size()));
    uint32_t length, version, packetSize;
    r.U32(length);
    r.U32(version);
    r.U32(packetSize);
    EXPECT_EQ(length, uint32_t(login.size()));
    EXPECT_EQ(version, kTdsVersion74);
    EXPECT_EQ(packetSize, 8000u);
    EXPECT_EQ(uint8_t(login[27]) & 0x10, 0x10); // extension flag
    EXPECT_EQ(LoginField(login, 0), QStringLiteral("desk"));
    EXPECT_EQ(LoginField(login, 1), QStringLiteral("monitor"));
    EXPECT_EQ(LoginField(login, 3), QStringLiteral("Quillmar"));
    EXPECT_EQ(LoginField(login, 4), QStringLiteral("db1"));
    EXPECT_EQ(LoginField(login, 8), QStringLiteral("master"));

    // The password: nibbles swapped, then XOR 0xA5, byte by byte.
    ByteReader pw(U(login) + 44, 4);
    uint16_t offset, chars;
    pw.U16(offset);
    pw.U16(chars);
    ASSERT_EQ(chars, 2);
    EXPECT_EQ(login.mid(offset, 4), QByteArray::fromHex("b3a53ba5"));
    EXPECT_FALSE(login.contains(QByteArray("a\0\xe9\0", 4)));

    // The extension field holds the offset of the feature block.
    ByteReader ext(U(login) + 56, 4);
    uint16_t extOffset, extLength;
    ext.U16(extOffset);
    ext.U16(extLength);
    ASSERT_EQ(extLength, 4);
    ByteReader at(U(login) + extOffset, 4);
    uint32_t featureOffset;
    at.U32(featureOffset);
    EXPECT_EQ(login.mid(featureOffset), QByteArray::fromHex("0a00000000ff"));
}

TEST(SqlBatch, StartsWithAllHeadersThenTheText) {
    QByteArray batch = EncodeSqlBatch(QStringLiteral("SELECT 1"), 0x1122334455667788ull);
    EXPECT_EQ(batch.left(22), QByteArray::fromHex("16000000120000000200887766554433221101000000"));
    EXPECT_EQ(batch.mid(22), Wire().Utf16(QStringLiteral("SELECT 1")).bytes);
}

} // namespace
