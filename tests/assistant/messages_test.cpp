#include "assistant/assistant_service.h"

#include "assistant/assistant_prompt.h"
#include "assistant_fixture.h"

#include <gtest/gtest.h>

using namespace quillmar::assistant;

namespace {

// A history written as letters: u user, a answer, c call, r result, and
// "_" for a user message with blank text. Each item's text is its letter
// and position, so the kept items can be read back.
MessageList History(const std::string& shape) {
    std::vector<AssistantMessage> items;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        AssistantMessage m;
        const char kind = shape[i];
        m.Role = kind == 'a' ? AssistantRole::Assistant
                 : kind == 'c' ? AssistantRole::Call
                 : kind == 'r' ? AssistantRole::Result
                               : AssistantRole::User;
        m.Text = kind == '_' ? QStringLiteral("  ") : QString(QChar::fromLatin1(kind)) + QString::number(i);
        if (kind == 'c' || kind == 'r') m.CallId = QStringLiteral("id");
        items.push_back(m);
    }
    return MessageList(std::move(items));
}

// The kept history as letters and positions, without the final question.
QString Shape(const MessageList& messages) {
    QStringList texts;
    for (std::size_t i = 0; i + 1 < messages.size(); ++i) texts << messages[i].Text;
    return texts.join(u' ');
}

} // namespace

TEST(AssistantMessages, RepairTheHistoryBeforeTheQuestion) {
    struct Case {
        std::string history;
        const char* kept;
    } cases[] = {
        {"", ""},
        {"uaua", "u0 a1 u2 a3"},
        {"aruau", "u2 a3"},                 // starts at the first question; an unanswered one goes
        {"ucrcr", "u0 c1 r2 c3 r4"},
        {"urrau", "u0 a3"},                 // results right after the first question go
        {"uacc", "u0 a1"},                  // calls without results go
        {"ua_a", "u0 a1 a3"},               // blank texts are skipped
        {"uaccrr", "u0 a1 c2 c3 r4 r5"},
        {"rrr", ""},
        // 25 items: the last 20 start with an answer, dropped up to the first question.
        {"uauauauauauauauauauauauau", "u6 a7 u8 a9 u10 a11 u12 a13 u14 a15 u16 a17 u18 a19 u20 a21 u22 a23"},
    };
    for (const auto& c : cases) {
        AssistantRequest request;
        request.History = History(c.history);
        request.Task = QStringLiteral("q");
        const MessageList messages = AssistantService::Messages(request);
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(Shape(messages), QString::fromUtf8(c.kept)) << c.history;
        EXPECT_EQ(messages.back().Role, AssistantRole::User);
    }
}

TEST(AssistantMessages, TheQuestionCarriesTheContextAndOnlyItsOwnPictures) {
    const ImageList pictures{{QStringLiteral("image/png"), QStringLiteral("QUJDRA==")}};
    AssistantMessage old{AssistantRole::User, QStringLiteral("see password=hunter2"), std::nullopt, std::nullopt, std::nullopt, pictures};
    AssistantMessage answer{AssistantRole::Assistant, QStringLiteral("ok"), {}, {}, {}, {}};
    AssistantMessage call{AssistantRole::Call, QString(), QStringLiteral("c1"), QStringLiteral("read_report"),
                          QStringLiteral(R"({"password":"hunter2"})"), {}};
    AssistantMessage result{AssistantRole::Result, QStringLiteral("report"), QStringLiteral("c1"), {}, {}, {}};

    AssistantRequest request;
    request.Context.Tool = QStringLiteral("Quillmar");
    request.History = MessageList{old, answer, call, result};
    request.Task = QStringLiteral(" ");
    request.Images = pictures;
    const MessageList messages = AssistantService::Messages(request);

    ASSERT_EQ(messages.size(), 5u);
    EXPECT_FALSE(messages[0].Images.has_value()); // earlier pictures are never sent again
    EXPECT_FALSE(messages[0].Text.contains(QStringLiteral("hunter2")));
    EXPECT_FALSE(messages[2].Arguments->contains(QStringLiteral("hunter2")));
    EXPECT_TRUE(messages[2].Text.isEmpty());
    // A blank task after results carries on with them.
    EXPECT_EQ(messages[4].Text,
              AssistantPrompt::ContextBlock(request.Context, QStringLiteral("Carry on with the results of the actions above.")));
    EXPECT_EQ(messages[4].Images, pictures);
    EXPECT_FALSE(messages[4].CallId || messages[4].Action || messages[4].Arguments);

    request.History = {};
    request.Images = ImageList{};
    const MessageList alone = AssistantService::Messages(request);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].Text, QStringLiteral("CONTEXT\nTool: Quillmar\nTask: \nEND CONTEXT"));
    EXPECT_FALSE(alone[0].Images.has_value());
}

TEST(AssistantMessages, RefusesTooManyPictures) {
    AssistantRequest request;
    const AssistantImage picture{QStringLiteral("image/png"), QStringLiteral("QUJDRA==")};
    request.Images = ImageList{picture, picture, picture, picture, picture};
    EXPECT_THROW(AssistantService::Messages(request), AssistantException);
}
