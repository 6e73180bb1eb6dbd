// The opening flows from scripted byte streams: the PRELOGIN exchange and
// the TLS handshake carried in PRELOGIN packets, whole, split into two
// packets at every byte, cut short at every byte.
#include "tds/handshake_flow.h"

#include "sqlsim/protocol.h"
#include "sqlsim/tls.h"
#include "wire_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using namespace quillmar;
using namespace quillmar::tds;
using quillmar::tds::test::Header;

namespace {

const uint8_t* Bytes(const QByteArray& b) { return reinterpret_cast<const uint8_t*>(b.constData()); }

// ---------------------------------------------------------------- PRELOGIN

// Runs a PRELOGIN flow against an answer delivered in the packets `cuts`
// make of it (the last ends the message unless `open`). The hello it sent,
// and the step it ends on.
FlowStep DrivePrelogin(PreloginFlow& flow, const QByteArray& answer, std::vector<qsizetype> cuts, bool open,
                       QByteArray* hello = nullptr) {
    cuts.push_back(answer.size());
    qsizetype from = 0;
    size_t next = 0;
    for (;;) {
        const FlowStep step = flow.Next();
        if (step == FlowStep::Send) {
            const FlowMessage message = flow.TakeMessage();
            EXPECT_EQ(message.type, PacketType::PreLogin);
            if (hello) *hello = message.payload;
            continue;
        }
        if (step != FlowStep::NeedPacket || next == cuts.size()) return step;
        const qsizetype to = cuts[next++];
        flow.OnPacket(Header(next == cuts.size() && !open), Bytes(answer) + from, size_t(to - from));
        from = to;
    }
}

TEST(PreloginFlow, SaysHelloAndJudgesEveryAnswerAlikeHoweverItsBytesArrive) {
    struct Case {
        const char* name;
        QByteArray answer;
        FlowStep whole;
        bool refused = false;
        const char* problem = "";
    };
    const sqlsim::ServerVersion v2022;
    for (const Case& c : std::vector<Case>{
             {"encryption on", sqlsim::EncodePreloginResponse(v2022, Encryption::On), FlowStep::End},
             {"encryption required", sqlsim::EncodePreloginResponse(v2022, Encryption::Required, true), FlowStep::End},
             // The client asked: the whole session is encrypted anyway.
             {"encryption off", sqlsim::EncodePreloginResponse(v2022, Encryption::Off), FlowStep::End},
             {"a server that cannot encrypt", sqlsim::EncodePreloginResponse(v2022, Encryption::NotSupported),
              FlowStep::Failed, true, "cannot encrypt"},
             {"an encryption value nobody defined", sqlsim::EncodePreloginResponse(v2022, 0x07), FlowStep::Failed, false,
              "does not define"},
             {"no option table", QByteArray(3, '\x05'), FlowStep::Failed, false, ""},
         }) {
        SCOPED_TRACE(c.name);
        for (qsizetype cut = 0; cut <= c.answer.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << "split at " << cut);
            PreloginRequest request;
            request.fedAuthRequired = true;
            PreloginFlow flow(request);
            QByteArray hello;
            ASSERT_EQ(DrivePrelogin(flow, c.answer, {cut}, false, &hello), c.whole);
            // The hello asks for encryption, and tells of Entra sign-in.
            const auto sent = sqlsim::DecodePrelogin(hello);
            ASSERT_TRUE(sent);
            EXPECT_EQ(sent->encryption, Encryption::On);
            EXPECT_TRUE(sent->hasFedAuthRequired);
            EXPECT_EQ(flow.Refused(), c.refused);
            EXPECT_TRUE(flow.Problem().contains(QString::fromLatin1(c.problem))) << flow.Problem().toStdString();
            if (c.whole == FlowStep::End) {
                EXPECT_EQ(flow.Answer().version >> 24, 16u);
            }
            // Asked again, it says the same.
            EXPECT_EQ(flow.Next(), c.whole);
        }
        for (qsizetype cut = 0; cut < c.answer.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << "cut short at " << cut);
            PreloginFlow flow{PreloginRequest{}};
            EXPECT_EQ(DrivePrelogin(flow, c.answer.left(cut), {}, true), FlowStep::NeedPacket);
        }
    }
}

TEST(PreloginFlow, PacketsThatBreakTheExchangeFailIt) {
    const QByteArray answer = sqlsim::EncodePreloginResponse({}, Encryption::On);
    struct Case {
        const char* name;
        std::function<void(PreloginFlow&)> deliver;
        const char* problem;
    };
    for (const Case& c : std::vector<Case>{
             {"a packet that is not a response",
              [&](PreloginFlow& f) { f.OnPacket(Header(true, PacketType::PreLogin), Bytes(answer), size_t(answer.size())); },
              "not a response"},
             {"an answer over 64 KiB",
              [](PreloginFlow& f) {
                  const QByteArray chunk(32 * 1024, '\0');
                  for (int i = 0; i < 3; ++i) f.OnPacket(Header(false), Bytes(chunk), size_t(chunk.size()));
              },
              "too long"},
             {"a packet after the end of the answer",
              [&](PreloginFlow& f) {
                  f.OnPacket(Header(true), Bytes(answer), size_t(answer.size()));
                  f.OnPacket(Header(true), Bytes(answer), size_t(answer.size()));
              },
              "after the end"},
         }) {
        SCOPED_TRACE(c.name);
        PreloginFlow flow{PreloginRequest{}};
        ASSERT_EQ(flow.Next(), FlowStep::Send);
        flow.TakeMessage();
        ASSERT_EQ(flow.Next(), FlowStep::NeedPacket);
        c.deliver(flow);
        EXPECT_EQ(flow.Next(), FlowStep::Failed);
        EXPECT_FALSE(flow.Refused());
        EXPECT_TRUE(flow.Problem().contains(QString::fromLatin1(c.problem))) << flow.Problem().toStdString();
    }
}

// ---------------------------------------------------------------- TLS

// A server's side of TLS over memory, as the simulator runs it.
struct TlsServer {
    static const sqlsim::TlsContext& Context() {
        static const sqlsim::TlsContext context(sqlsim::MakeSelfSignedCertificate(QStringLiteral("localhost")));
        return context;
    }
    sqlsim::TlsSession session{Context()};
    sqlsim::TlsSession::Step last = sqlsim::TlsSession::Step::NeedMore;
};

std::shared_ptr<TlsSession> Client(bool trust = true) {
    TlsSession::Options options;
    options.hostName = QStringLiteral("localhost");
    options.trustServerCertificate = trust;
    return std::make_shared<TlsSession>(options);
}

struct Piece {
    PacketHeader header;
    QByteArray bytes;
};
using Carry = std::function<std::vector<Piece>(const QByteArray& flight)>;

// Runs the client's handshake flow against `server`, its steps in place.
// Each flight of the server becomes the packets `carry` makes of it, handed
// over one at a time as the flow asks. The step the flow ends on (NeedPacket
// when it waits for more than there is).
FlowStep Shake(TlsHandshakeFlow& flow, TlsServer& server, const Carry& carry, int* sends = nullptr) {
    QByteArray flight;
    std::vector<Piece> pending;
    for (int guard = 0; guard < 100; ++guard) {
        const FlowStep step = flow.Next();
        switch (step) {
        case FlowStep::TlsStep:
            flow.OnTlsStep(flow.TlsToStep()->Handshake());
            break;
        case FlowStep::Send: {
            const FlowMessage message = flow.TakeMessage();
            EXPECT_EQ(message.type, PacketType::PreLogin);
            if (sends) ++*sends;
            server.last = server.session.Handshake(message.payload, flight);
            break;
        }
        case FlowStep::NeedPacket:
            if (pending.empty() && !flight.isEmpty()) pending = carry(std::exchange(flight, {}));
            if (pending.empty()) return step;
            flow.OnPacket(pending.front().header, Bytes(pending.front().bytes), size_t(pending.front().bytes.size()));
            pending.erase(pending.begin());
            break;
        default:
            return step;
        }
    }
    ADD_FAILURE() << "the handshake does not end";
    return FlowStep::Failed;
}

std::vector<Piece> InOnePacket(const QByteArray& flight) { return {{Header(true, PacketType::PreLogin), flight}}; }

// After the handshake both sides speak TLS: what one encrypts the other reads.
void ExpectTlsBothWays(TlsSession& client, sqlsim::TlsSession& server) {
    ASSERT_TRUE(client.Encrypt("ping", 4));
    QByteArray plain;
    ASSERT_TRUE(server.Decrypt(client.TakeOutput(), plain));
    EXPECT_EQ(plain, QByteArray("ping"));
    QByteArray sealed;
    server.Encrypt("pong", sealed);
    client.PutInput(sealed.constData(), size_t(sealed.size()));
    QByteArray back;
    ASSERT_TRUE(client.Decrypt(back));
    EXPECT_EQ(back, QByteArray("pong"));
}

TEST(TlsHandshakeFlow, EndsAlikeWhereverTheServersFlightsAreSplit) {
    // The longest flight decides how many splits there are.
    qsizetype longest = 0;
    {
        TlsServer server;
        TlsHandshakeFlow flow(Client());
        ASSERT_EQ(Shake(flow, server,
                        [&](const QByteArray& flight) {
                            longest = std::max(longest, flight.size());
                            return InOnePacket(flight);
                        }),
                  FlowStep::End);
        flow.CheckNothingFollows(0);
        EXPECT_EQ(flow.Next(), FlowStep::End);
        ExpectTlsBothWays(*flow.Session(), server.session);
    }
    ASSERT_GT(longest, 100);
    // Each split costs a handshake: every byte of the first hundred (the
    // record headers and the server's hello), then every seventh.
    for (qsizetype cut = 0; cut <= longest; cut += cut < 100 ? 1 : 7) {
        SCOPED_TRACE(testing::Message() << "split at " << cut);
        TlsServer server;
        TlsHandshakeFlow flow(Client());
        // Servers carry the handshake in PRELOGIN packets, some in response
        // packets.
        const FlowStep step = Shake(flow, server, [cut](const QByteArray& flight) {
            const qsizetype at = std::min(cut, flight.size());
            return std::vector<Piece>{{Header(false, PacketType::TabularResult), flight.left(at)},
                                      {Header(true, PacketType::PreLogin), flight.mid(at)}};
        });
        ASSERT_EQ(step, FlowStep::End);
        ExpectTlsBothWays(*flow.Session(), server.session);
    }
}

TEST(TlsHandshakeFlow, AFlightCutShortOnlyAsksForMore) {
    qsizetype first = 0;
    {
        TlsServer server;
        TlsHandshakeFlow flow(Client());
        Shake(flow, server, [&](const QByteArray& flight) {
            if (first == 0) first = flight.size();
            return InOnePacket(flight);
        });
    }
    ASSERT_GT(first, 100);
    for (qsizetype cut = 0; cut < first; cut += cut < 100 ? 1 : 7) {
        SCOPED_TRACE(testing::Message() << "cut short at " << cut);
        TlsServer server;
        TlsHandshakeFlow flow(Client());
        // The server's signature, and so its first flight, varies in length
        // by a byte or two: keep at least its last byte back.
        const FlowStep step = Shake(flow, server, [cut](const QByteArray& flight) {
            return InOnePacket(flight.left(std::min(cut, flight.size() - 1)));
        });
        EXPECT_EQ(step, FlowStep::NeedPacket);
    }
}

TEST(TlsHandshakeFlow, FailuresOfTlsAndOfTheProtocolAreToldApart) {
    struct Case {
        const char* name;
        bool trust;
        Carry carry;
        bool tlsFailed;
        const char* problem;
        int leftInTheClear = 0;
    };
    for (const Case& c : std::vector<Case>{
             // A self-signed certificate nobody trusts.
             {"an untrusted certificate", false, InOnePacket, true, "certificate"},
             {"bytes that are not TLS", true, [](const QByteArray&) { return InOnePacket(QByteArray(64, '\x42')); }, true, ""},
             {"a packet of another kind", true,
              [](const QByteArray& flight) { return std::vector<Piece>{{Header(true, PacketType::SqlBatch), flight}}; }, false,
              "unexpected packet"},
             {"bytes in the clear after the handshake", true, InOnePacket, false, "data after the TLS handshake", 5},
         }) {
        SCOPED_TRACE(c.name);
        TlsServer server;
        TlsHandshakeFlow flow(Client(c.trust));
        int sends = 0;
        FlowStep step = Shake(flow, server, c.carry, &sends);
        if (c.leftInTheClear) {
            ASSERT_EQ(step, FlowStep::End);
            flow.CheckNothingFollows(size_t(c.leftInTheClear));
            step = flow.Next();
        }
        EXPECT_EQ(step, FlowStep::Failed);
        EXPECT_EQ(flow.TlsFailed(), c.tlsFailed);
        EXPECT_TRUE(flow.Problem().contains(QString::fromLatin1(c.problem))) << flow.Problem().toStdString();
        // The client's alert goes out before the flow fails: the hello, then it.
        if (!c.trust) {
            EXPECT_EQ(sends, 2);
        }
    }
    // A packet after the handshake has ended is never the handshake's.
    TlsServer server;
    TlsHandshakeFlow flow(Client());
    ASSERT_EQ(Shake(flow, server, InOnePacket), FlowStep::End);
    flow.OnPacket(Header(true, PacketType::PreLogin), Bytes(QByteArray("late")), 4);
    EXPECT_EQ(flow.Next(), FlowStep::Failed);
    EXPECT_FALSE(flow.TlsFailed());
}

} // namespace
