// The login, request and attention flows from scripted byte streams: whole,
// split into two packets at every byte, cut short at every byte, and with
// bytes to spare.
#include "tds/login_flow.h"
#include "tds/response_flow.h"
#include "wire_builder.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <functional>
#include <optional>
#include <vector>

// GCC says it builds with the address sanitizer by a macro, clang by a feature.
#if defined(__SANITIZE_ADDRESS__)
#define FLOWS_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FLOWS_TEST_ASAN 1
#endif
#endif

#if defined(FLOWS_TEST_ASAN)
// The address sanitizer's allocator, which takes the place of malloc's.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

using namespace quillmar::tds;
using namespace quillmar::tds::test;

namespace {

// Hands `stream` to a flow as the packets that `cuts` make of it (the last
// one ends the message unless `open`), asking for the next step whenever the
// flow wants a packet. The step the flow ends on.
template <typename Flow>
FlowStep Drive(Flow& flow, const QByteArray& stream, const std::vector<qsizetype>& cuts, bool open = false) {
    std::vector<qsizetype> bounds = cuts;
    bounds.push_back(stream.size());
    qsizetype from = 0;
    size_t next = 0;
    for (;;) {
        const FlowStep step = flow.Next();
        if (step != FlowStep::NeedPacket && step != FlowStep::Token) return step;
        if (step == FlowStep::Token) continue;
        if (next == bounds.size()) return step;
        const qsizetype to = bounds[next++];
        const bool last = next == bounds.size() && !open;
        flow.OnPacket(Header(last), reinterpret_cast<const uint8_t*>(stream.constData() + from), size_t(to - from));
        from = to;
    }
}

// Every way to deliver `stream` in two packets, and every prefix of it.
template <typename Check>
void SplitAndCut(const QByteArray& stream, FlowStep whole, Check check) {
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(testing::Message() << "split at " << cut);
        check([&](auto& flow) { return Drive(flow, stream, {cut}); }, whole);
    }
    for (qsizetype cut = 0; cut < stream.size(); ++cut) {
        SCOPED_TRACE(testing::Message() << "cut short at " << cut);
        // The bytes stop without the end of the message: the flow only ever
        // asks for more, never ends or fails on a sound prefix.
        check([&](auto& flow) { return Drive(flow, stream.left(cut), {}, true); }, FlowStep::NeedPacket);
    }
}

QByteArray EnvChangeRouting(const QString& server, uint16_t port) {
    Wire value;
    value.U8(0).U16(port).UsVarChar(server);
    Wire body;
    body.U8(20).U16(uint16_t(value.bytes.size())).Raw(value.bytes).U16(0);
    return Wire().U8(0xE3).U16(uint16_t(body.bytes.size())).Raw(body.bytes).bytes;
}

QByteArray FedAuthInfo(const QString& sts, const QString& spn) {
    Wire data;
    data.Utf16(sts).Utf16(spn);
    const uint32_t start = 4 + 2 * 9;
    Wire body;
    body.U32(2).U8(1).U32(uint32_t(sts.size() * 2)).U32(start).U8(2).U32(uint32_t(spn.size() * 2)).U32(start + uint32_t(sts.size() * 2));
    body.Raw(data.bytes);
    return Wire().U8(0xEE).U32(uint32_t(body.bytes.size())).Raw(body.bytes).bytes;
}

QByteArray FedAuthAcknowledged() { return Wire().U8(0xAE).U8(0x02).U32(0).U8(0xFF).bytes; }
QByteArray SspiToken(const QByteArray& token) { return Wire().U8(0xED).U16(uint16_t(token.size())).Raw(token).bytes; }
QByteArray DoneWithError() { return Done(0xFD, 0x0002); }
QByteArray Attention() { return Done(0xFD, 0x0020); }

struct LoginCase {
    const char* name;
    QByteArray stream;
    LoginMode mode;
    bool tokenSent;
    LoginVerdict::Kind verdict;
    const char* problem = "";
    std::function<void(const ResponseFlow&, const SessionState&)> more = {};
};

std::vector<LoginCase> LoginCases() {
    using Kind = LoginVerdict::Kind;
    const QByteArray ack = LoginAck(16, 0, 4135);
    Wire oldBody; // TDS 7.1 (SQL Server 2000)
    oldBody.U8(1).Raw({0x71, 0x00, 0x00, 0x01}).BVarChar(QStringLiteral("Microsoft SQL Server")).U8(8).U8(0).U16(0);
    const QByteArray oldAck = Wire().U8(0xAD).U16(uint16_t(oldBody.bytes.size())).Raw(oldBody.bytes).bytes;
    const QByteArray azure = FedAuthInfo(QStringLiteral("https://login.example/tenant"), QStringLiteral("https://database.windows.net/"));
    const QByteArray refused = Message(0xAA, 18456, 14, QStringLiteral("Login failed for user 'monitor'.")) + DoneWithError();
    auto refusedWith = [](int number) {
        return [number](const ResponseFlow& r, const SessionState&) {
            ASSERT_FALSE(r.Errors().isEmpty());
            EXPECT_EQ(r.Errors().first().number, number);
        };
    };
    return {
        {"accepted", EnvChangeText(1, QStringLiteral("master"), QString()) + Message(0xAB, 5701, 0, QStringLiteral("Changed database context to 'master'.")) +
                         ack + EnvChangeText(4, QStringLiteral("8000"), QStringLiteral("4096")) + Done(),
         LoginMode::SqlLogin, false, Kind::Accepted, "",
         [](const ResponseFlow& r, const SessionState& s) {
             EXPECT_EQ(s.database, QStringLiteral("master"));
             EXPECT_EQ(s.packetSize, 8000u);
             EXPECT_EQ(r.Infos().size(), 1);
         }},
        {"refused", refused, LoginMode::SqlLogin, false, Kind::Refused, "", refusedWith(18456)},
        {"refused after its LOGINACK", ack + Message(0xAA, 4060, 11, QStringLiteral("Cannot open database \"sales\".")) + DoneWithError(),
         LoginMode::SqlLogin, false, Kind::Refused, "", refusedWith(4060)},
        {"refused after the Entra token went", refused, LoginMode::Entra, true, Kind::Refused, "", refusedWith(18456)},
        {"routed", ack + EnvChangeRouting(QStringLiteral("db2.example"), 11001) + Done(), LoginMode::SqlLogin, false, Kind::Routed, "",
         [](const ResponseFlow&, const SessionState& s) {
             ASSERT_TRUE(s.routing);
             EXPECT_EQ(*s.routing, (RoutingTarget{QStringLiteral("db2.example"), 11001}));
         }},
        {"routed to port 0", ack + EnvChangeRouting(QStringLiteral("db2.example"), 0) + Done(), LoginMode::SqlLogin, false,
         Kind::ProtocolViolation, "a routing that cannot be followed"},
        {"without LOGINACK", Done(), LoginMode::SqlLogin, false, Kind::ProtocolViolation, "without LOGINACK"},
        {"older than 7.2", oldAck + Done(), LoginMode::SqlLogin, false, Kind::ProtocolViolation, "older than 7.2"},
        {"Entra asks for a token", azure + Done(), LoginMode::Entra, false, Kind::RequestToken},
        {"Entra token for another resource", FedAuthInfo(QStringLiteral("https://sts"), QStringLiteral("https://evil.example/")) + Done(),
         LoginMode::Entra, false, Kind::ResourceRefused},
        {"Entra asks twice", azure + Done(), LoginMode::Entra, true, Kind::ProtocolViolation, "a second FEDAUTHINFO"},
        {"Entra accepted", FedAuthAcknowledged() + ack + Done(), LoginMode::Entra, true, Kind::Accepted},
        {"Entra not acknowledged", ack + Done(), LoginMode::Entra, true, Kind::ProtocolViolation, "not acknowledged"},
        {"FEDAUTHINFO to a SQL login", azure + Done(), LoginMode::SqlLogin, false, Kind::ProtocolViolation, "without Entra sign-in"},
        {"FEDAUTHINFO during integrated sign-in", azure + Done(), LoginMode::Integrated, false, Kind::ProtocolViolation,
         "during integrated sign-in"},
        {"SSPI token to a SQL login", SspiToken("spnego") + Done(), LoginMode::SqlLogin, false, Kind::ProtocolViolation,
         "without integrated security"},
    };
}

TEST(LoginFlow, EveryAnswerIsJudgedAlikeHoweverItsBytesArrive) {
    for (const LoginCase& c : LoginCases()) {
        SCOPED_TRACE(c.name);
        SplitAndCut(c.stream, FlowStep::End, [&](auto drive, FlowStep expected) {
            TokenStreamParser parser;
            SessionState session;
            ResponseFlow response(parser, session);
            LoginResponseFlow login(response);
            login.Begin();
            const FlowStep step = drive(login);
            ASSERT_EQ(step, expected);
            if (step != FlowStep::End) return;
            const LoginVerdict verdict = JudgeLogin(login.Answer(), response.Errors(), session, c.mode, c.tokenSent);
            EXPECT_EQ(int(verdict.kind), int(c.verdict));
            EXPECT_TRUE(verdict.problem.contains(QString::fromLatin1(c.problem))) << verdict.problem.toStdString();
            if (c.more) c.more(response, session);
        });
    }
}

// A whole login, LOGIN7 to verdict: the flow sends, reads each answer (split
// in two at every byte), and asks for what only the outside can give, which
// the script answers.
TEST(LoginFlow, FromLogin7ToItsVerdictHoweverTheAnswersArrive) {
    using Kind = LoginVerdict::Kind;
    struct SignInStep {
        QByteArray token;
        bool complete;
    };
    struct Case {
        const char* name;
        LoginMode mode;
        std::vector<QByteArray> answers;
        std::vector<SignInStep> steps; // the sign-in's answers to the server's SSPI tokens
        std::vector<PacketType> sent;
        Kind verdict;
        const char* problem = "";
    };
    const QByteArray ack = LoginAck(16, 0, 4135);
    const QByteArray azure = FedAuthInfo(QStringLiteral("https://login.example/tenant"), QStringLiteral("https://database.windows.net/"));
    const QByteArray refused = Message(0xAA, 18456, 14, QStringLiteral("Login failed for user 'monitor'.")) + DoneWithError();
    const QByteArray challenge = SspiToken("challenge") + Done();
    using P = PacketType;
    std::vector<Case> cases{
        {"a SQL login accepted", LoginMode::SqlLogin, {ack + Done()}, {}, {P::Login7}, Kind::Accepted},
        {"a SQL login refused", LoginMode::SqlLogin, {refused}, {}, {P::Login7}, Kind::Refused},
        {"Entra: the token asked for, sent and accepted", LoginMode::Entra, {azure + Done(), FedAuthAcknowledged() + ack + Done()},
         {}, {P::Login7, P::FedAuthToken}, Kind::Accepted},
        {"Entra: refused after the token", LoginMode::Entra, {azure + Done(), refused}, {}, {P::Login7, P::FedAuthToken},
         Kind::Refused},
        {"Entra: a token for another resource is never asked for", LoginMode::Entra,
         {FedAuthInfo(QStringLiteral("https://sts"), QStringLiteral("https://evil.example/")) + Done()}, {}, {P::Login7},
         Kind::ResourceRefused},
        {"Entra: asked twice", LoginMode::Entra, {azure + Done(), azure + Done()}, {}, {P::Login7, P::FedAuthToken},
         Kind::ProtocolViolation, "a second FEDAUTHINFO"},
        {"integrated: two rounds, then accepted with the server's proof", LoginMode::Integrated,
         {challenge, challenge, ack + SspiToken("proof") + Done()},
         {{"one", false}, {"two", false}, {{}, true}}, {P::Login7, P::Sspi, P::Sspi}, Kind::Accepted},
        {"integrated: accepted without the server proving itself", LoginMode::Integrated, {ack + Done()}, {}, {P::Login7},
         Kind::ServerNotProven},
        {"integrated: the server's last token proves nothing", LoginMode::Integrated, {ack + SspiToken("proof") + Done()},
         {{{}, false}}, {P::Login7}, Kind::ServerNotProven},
        {"integrated: refused mid-way", LoginMode::Integrated, {challenge, refused}, {{"one", false}}, {P::Login7, P::Sspi},
         Kind::Refused},
        {"integrated: a token asked for after the client was done", LoginMode::Integrated, {challenge}, {{{}, true}},
         {P::Login7}, Kind::ProtocolViolation, "after the sign-in was complete"},
        {"integrated: FEDAUTHINFO", LoginMode::Integrated, {azure + Done()}, {}, {P::Login7}, Kind::ProtocolViolation,
         "during integrated sign-in"},
    };
    Case endless{"integrated: a sign-in that does not end", LoginMode::Integrated, {}, {}, {P::Login7}, Kind::ProtocolViolation,
                 "does not end"};
    for (int i = 0; i < 9; ++i) endless.answers.push_back(challenge);
    for (int i = 0; i < 8; ++i) {
        endless.steps.push_back({"again", false});
        endless.sent.push_back(P::Sspi);
    }
    cases.push_back(endless);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qsizetype longest = 0;
        for (const QByteArray& answer : c.answers) longest = std::max(longest, answer.size());
        for (qsizetype cut = 0; cut <= longest; ++cut) {
            SCOPED_TRACE(testing::Message() << "split at " << cut);
            TokenStreamParser parser;
            SessionState session;
            ResponseFlow response(parser, session);
            LoginFlow flow(response, QByteArray("login7"), c.mode);
            std::vector<PacketType> sent;
            size_t answer = 0, step = 0;
            FlowStep last = FlowStep::NeedPacket;
            for (int guard = 0; guard < 100 && last != FlowStep::End && last != FlowStep::Failed; ++guard) {
                last = flow.Next();
                if (last == FlowStep::Send) {
                    sent.push_back(flow.TakeMessage().type);
                } else if (last == FlowStep::NeedPacket) {
                    ASSERT_LT(answer, c.answers.size()) << "asks for more than the server says";
                    const QByteArray& bytes = c.answers[answer++];
                    const qsizetype at = std::min(cut, bytes.size());
                    flow.OnPacket(Header(false), reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(at));
                    flow.OnPacket(Header(true), reinterpret_cast<const uint8_t*>(bytes.constData() + at), size_t(bytes.size() - at));
                } else if (last == FlowStep::Ask && flow.Needs() == LoginFlow::Need::AccessToken) {
                    EXPECT_EQ(flow.TokenRequest().spn, QStringLiteral("https://database.windows.net/"));
                    flow.GiveAccessToken("token");
                } else if (last == FlowStep::Ask) {
                    ASSERT_LT(step, c.steps.size()) << "asks for a sign-in step the script lacks";
                    EXPECT_FALSE(flow.SignInChallenge().isEmpty());
                    flow.GiveSignInStep(c.steps[step].token, c.steps[step].complete);
                    ++step;
                }
            }
            ASSERT_EQ(last, FlowStep::End);
            EXPECT_EQ(int(flow.Verdict().kind), int(c.verdict));
            EXPECT_TRUE(flow.Verdict().problem.contains(QString::fromLatin1(c.problem))) << flow.Verdict().problem.toStdString();
            EXPECT_EQ(sent, c.sent);
            EXPECT_EQ(answer, c.answers.size());
            EXPECT_EQ(step, c.steps.size());
        }
    }
}

TEST(LoginFlow, BytesThatBreakTheProtocolFailTheLogin) {
    struct Case {
        const char* name;
        std::function<FlowStep(LoginResponseFlow&)> deliver;
        const char* problem;
    };
    const QByteArray answer = LoginAck(16, 0, 4135) + Done();
    auto bytes = [](const QByteArray& b) { return reinterpret_cast<const uint8_t*>(b.constData()); };
    for (const Case& c : std::vector<Case>{
             {"a stray byte after the last token",
              [&](LoginResponseFlow& f) { return Drive(f, answer + QByteArray(1, '\x01'), {}); }, "unknown token"},
             {"a packet after the end of the message",
              [&](LoginResponseFlow& f) {
                  f.OnPacket(Header(true), bytes(answer), size_t(answer.size()));
                  f.OnPacket(Header(true), bytes(answer), size_t(answer.size()));
                  return f.Next();
              },
              "after the end"},
             {"a packet that is not a response",
              [&](LoginResponseFlow& f) {
                  f.OnPacket(Header(true, PacketType::PreLogin), bytes(answer), size_t(answer.size()));
                  return f.Next();
              },
              "not a response"},
             {"the message ends inside a token", [&](LoginResponseFlow& f) { return Drive(f, answer.left(answer.size() - 3), {}); },
              "ended inside a token"},
         }) {
        TokenStreamParser parser;
        SessionState session;
        ResponseFlow response(parser, session);
        LoginResponseFlow login(response);
        login.Begin();
        EXPECT_EQ(c.deliver(login), FlowStep::Failed) << c.name;
        EXPECT_TRUE(response.Failure().Describe().contains(QString::fromLatin1(c.problem)))
            << c.name << ": " << response.Failure().Describe().toStdString();
    }
}

// A request's response up to its end: the rows and what the DONE tokens
// counted, the same for every way the bytes arrive.
TEST(RequestFlow, ReadsRowsErrorsAndCountsHoweverTheBytesArrive) {
    const QByteArray stream = ColMetadata({{Wire().U8(0x38).bytes, QStringLiteral("n")}}) + Wire().U8(0xD1).U32(7).bytes +
                              Done(0xFF, 0x0011, 0xC1, 1) + Message(0xAA, 8134, 16, QStringLiteral("Divide by zero error encountered.")) +
                              Done(0xFF, 0x0013, 0xC5, 2) + Done(0xFD, 0x0000, 0xC5, 0);
    SplitAndCut(stream, FlowStep::End, [&](auto drive, FlowStep expected) {
        TokenStreamParser parser;
        SessionState session;
        ResponseFlow response(parser, session);
        response.Begin();
        int rows = 0;
        struct Counting {
            ResponseFlow& r;
            int& rows;
            FlowStep Next() {
                const FlowStep step = r.Next();
                if (step == FlowStep::Token && r.Parser().Kind() == TokenKind::Row) ++rows;
                return step;
            }
            void OnPacket(const PacketHeader& h, const uint8_t* p, size_t n) { r.OnPacket(h, p, n); }
        } counting{response, rows};
        ASSERT_EQ(drive(counting), expected);
        if (expected != FlowStep::End) return;
        EXPECT_EQ(rows, 1);
        ASSERT_EQ(response.Errors().size(), 1);
        EXPECT_EQ(response.Errors()[0].number, 8134);
        EXPECT_EQ(response.RecordsAffected(), 2);
    });
}

TEST(ResponseFlow, ARequestGoesOutBeforeItsResponseIsRead) {
    TokenStreamParser parser;
    SessionState session;
    ResponseFlow response(parser, session);
    response.Begin(FlowMessage{PacketType::SqlBatch, "batch", PacketStatus::ResetConnection});
    ASSERT_EQ(response.Next(), FlowStep::Send);
    const FlowMessage sent = response.TakeMessage();
    EXPECT_EQ(sent.type, PacketType::SqlBatch);
    EXPECT_EQ(sent.payload, QByteArray("batch"));
    EXPECT_EQ(sent.status, PacketStatus::ResetConnection);
    EXPECT_EQ(Drive(response, Done(0xFD, 0x0010, 0xC3, 3), {}), FlowStep::End);
    EXPECT_EQ(response.RecordsAffected(), 3);

    // An answer before the request went out answers nothing the client asked.
    response.Begin(FlowMessage{PacketType::SqlBatch, "batch"});
    const QByteArray done = Done();
    response.OnPacket(Header(true), reinterpret_cast<const uint8_t*>(done.constData()), size_t(done.size()));
    response.TakeMessage();
    EXPECT_EQ(response.Next(), FlowStep::Failed);
    EXPECT_TRUE(response.Failure().Describe().contains(QStringLiteral("before its request"))) << response.Failure().Describe().toStdString();
}

// The bytes the allocator has handed out and not had back, from every thread.
size_t AllocatedNow() {
#if defined(FLOWS_TEST_ASAN)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// The messages a response keeps are counted against the memory budget at no
// less than they hold on the heap (their texts, the lists' blocks and what
// the allocator adds to each), which is what the allocator gets back when
// they are let go; and not at much more, which would end commands early.
TEST(ResponseFlow, CountsItsMessagesAtWhatTheyHold) {
    struct Case {
        const char* name;
        QByteArray message;
        int count;
    };
    const QByteArray info = Message(0xAB, 50000, 0, QStringLiteral("Still here."));
    const QByteArray error = Message(0xAA, 50000, 16, QString(2000, QLatin1Char('x')));
    for (const Case& c : std::vector<Case>{{"short messages", info, 20000},
                                           {"long errors", error, 2000},
                                           {"both", info + error, 2000}}) {
        SCOPED_TRACE(c.name);
        const QByteArray stream = c.message.repeated(c.count) + Done();
        TokenStreamParser parser;
        SessionState session;
        ResponseFlow response(parser, session);
        response.Begin();
        ASSERT_EQ(Drive(response, stream, {}), FlowStep::End);
        // Work another test left on the pool would free memory while this one
        // measures.
        QThreadPool::globalInstance()->waitForDone();
        const size_t counted = response.MessageBytes();
        const size_t before = AllocatedNow();
        response.ReleaseMemory();
        const size_t held = before - AllocatedNow();
        // Kept uncounted, they would hold a third more than counted or worse;
        // the slack is for what another thread may free meanwhile.
        EXPECT_GE(counted + (size_t(64) << 10), held) << "counted " << counted;
        EXPECT_LE(counted, held + held / 2) << "counted " << counted;
    }
}

// A row after many messages has only what room they left in the budget.
TEST(ResponseFlow, RowsAndMessagesShareTheBudget) {
    const QByteArray info = Message(0xAB, 50000, 0, QString(1000, QLatin1Char('x')));
    const QByteArray columns = ColMetadata({{Wire().U8(0xA5).U16(0xFFFF).bytes, QStringLiteral("b")}});
    const QByteArray value(300 << 10, 'v');
    const QByteArray row =
        Wire().U8(0xD1).U64(uint64_t(value.size())).U32(uint32_t(value.size())).Raw(value).U32(0).bytes;
    for (const int infos : {0, 400}) {
        SCOPED_TRACE(testing::Message() << infos << " messages first");
        const QByteArray stream = info.repeated(infos) + columns + row + Done();
        // In packets, so that the bytes waiting to be read stay few.
        std::vector<qsizetype> packets;
        for (qsizetype at = 4096; at < stream.size(); at += 4096) packets.push_back(at);
        TokenStreamParser parser;
        parser.SetMemoryBudget(size_t(1) << 20);
        SessionState session;
        ResponseFlow response(parser, session);
        response.Begin();
        const FlowStep step = Drive(response, stream, packets);
        if (infos == 0) {
            EXPECT_EQ(step, FlowStep::End);
        } else {
            ASSERT_EQ(step, FlowStep::Failed);
            EXPECT_TRUE(response.Failure().IsOverBudget()) << response.Failure().Describe().toStdString();
        }
    }
}

// After a time-out the client sends ATTENTION and reads until the server's
// acknowledgement, which may come late: after the rest of the running
// response, or as a message of its own once that response has ended.
TEST(AttentionFlow, WaitsForTheAcknowledgementWhereverItComes) {
    const QByteArray columns = ColMetadata({{Wire().U8(0x38).bytes, QStringLiteral("n")}});
    const QByteArray rows = Wire().U8(0xD1).U32(1).U8(0xD1).U32(2).bytes;
    struct Case {
        const char* name;
        QByteArray before; // what the response held before the ATTENTION (already read)
        std::vector<QByteArray> messages; // what comes after it, message by message
        FlowStep expected;
    };
    for (const Case& c : std::vector<Case>{
             {"in the running response", columns, {rows + Attention()}, FlowStep::End},
             {"in a message of its own", columns + rows + Done(), {Attention()}, FlowStep::End},
             {"after the rest of the response, in a message of its own", columns, {rows + Done(), Attention()}, FlowStep::End},
             {"never", columns, {rows + Done()}, FlowStep::NeedPacket},
             {"never, the response cut inside a row", columns + Wire().U8(0xD1).U16(7).bytes, {}, FlowStep::NeedPacket},
             {"a broken answer instead", columns, {QByteArray(1, '\x01')}, FlowStep::Failed},
         }) {
        SCOPED_TRACE(c.name);
        // Every message is split in two at every byte of the first one.
        const qsizetype firstSize = c.messages.empty() ? 0 : c.messages.front().size();
        for (qsizetype cut = 0; cut <= firstSize; ++cut) {
            TokenStreamParser parser;
            SessionState session;
            ResponseFlow response(parser, session);
            response.Begin();
            parser.Feed(reinterpret_cast<const uint8_t*>(c.before.constData()), size_t(c.before.size()));
            while (response.Next() == FlowStep::Token) {
            }
            AttentionFlow attention(response);
            ASSERT_EQ(attention.Next(), FlowStep::Send);
            const FlowMessage sent = attention.TakeMessage();
            EXPECT_EQ(sent.type, PacketType::Attention);
            EXPECT_TRUE(sent.payload.isEmpty());
            FlowStep step = attention.Next();
            for (size_t m = 0; m < c.messages.size() && step == FlowStep::NeedPacket; ++m) {
                const QByteArray& message = c.messages[m];
                const qsizetype at = m == 0 ? cut : message.size();
                attention.OnPacket(Header(at == message.size()), reinterpret_cast<const uint8_t*>(message.constData()), size_t(at));
                step = attention.Next();
                if (at < message.size() && step == FlowStep::NeedPacket) {
                    attention.OnPacket(Header(true), reinterpret_cast<const uint8_t*>(message.constData() + at), size_t(message.size() - at));
                    step = attention.Next();
                }
            }
            EXPECT_EQ(step, c.expected) << "split at " << cut;
            if (c.expected == FlowStep::End) {
                // Acknowledged: ready for the next request.
                EXPECT_TRUE(parser.Idle());
                EXPECT_TRUE(response.Errors().isEmpty());
            }
        }
    }
}

} // namespace
