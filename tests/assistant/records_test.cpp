#include "assistant/assistant_records.h"
#include "assistant/assistant_settings.h"

#include "assistant_fixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quillmar;
using namespace quillmar::assistant;

namespace {

DateTimeOffset At(int offsetMinutes) { return DateTimeOffset(DateTime::FromParts(2026, 3, 4, 5, 6, 7), offsetMinutes); }

TEST(AssistantRecords, TextFormsListEveryMemberInOrder) {
    AssistantMessage call{AssistantRole::Call, u"t"_qs, u"c1"_qs, u"run"_qs, u"{\"a\": 1}"_qs,
                          ImageList(std::vector<AssistantImage>{{u"image/png"_qs, u"AA=="_qs}})};
    AssistantContext context;
    context.Tool = u"Monitor"_qs;
    context.Output = u"x, y"_qs;
    AssistantRequest request{context, MessageList(), u"Why?"_qs, ActionList(), std::nullopt};
    AssistantReply reply{u"Hi"_qs, u"m"_qs, 12, 34, u"max_tokens"_qs, true,
                         SharedList<AssistantCall>(std::vector<AssistantCall>{})};

    struct Case {
        QString text;
        QString expected;
    } cases[] = {
        {AssistantImage{u"image/png"_qs, u"AA=="_qs}.ToString(), u"AssistantImage { MediaType = image/png, Data = AA== }"_qs},
        {AssistantMessage{}.ToString(),
         u"AssistantMessage { Role = User, Text = , CallId = , Action = , Arguments = , Images =  }"_qs},
        {call.ToString(),
         u"AssistantMessage { Role = Call, Text = t, CallId = c1, Action = run, Arguments = {\"a\": 1}, "
         u"Images = SharedList<AssistantImage> }"_qs},
        {AssistantAction{u"n"_qs, u"d"_qs, u"{}"_qs, true}.ToString(),
         u"AssistantAction { Name = n, Description = d, Parameters = {}, Changes = True }"_qs},
        {AssistantCall{u"i"_qs, u"n"_qs, u"{}"_qs}.ToString(), u"AssistantCall { Id = i, Name = n, Arguments = {} }"_qs},
        {context.ToString(),
         u"AssistantContext { Tool = Monitor, Platform = , Dialect = , SignedInAs = , Server = , Database = , Target = , "
         u"Selection = , Objects = , Differences = , Statistics = , Rules = , Output = x, y }"_qs},
        {request.ToString(),
         u"AssistantRequest { Context = AssistantContext { Tool = Monitor, Platform = , Dialect = , SignedInAs = , "
         u"Server = , Database = , Target = , Selection = , Objects = , Differences = , Statistics = , Rules = , "
         u"Output = x, y }, History = SharedList<AssistantMessage>, Task = Why?, Actions = SharedList<AssistantAction>, "
         u"Images =  }"_qs},
        {reply.ToString(),
         u"AssistantReply { Text = Hi, Model = m, InputTokens = 12, OutputTokens = 34, StopReason = max_tokens, "
         u"Refused = True, Calls = SharedList<AssistantCall> }"_qs},
        {AssistantReply{}.ToString(),
         u"AssistantReply { Text = , Model = , InputTokens = 0, OutputTokens = 0, StopReason = , Refused = False, "
         u"Calls =  }"_qs},
        {AssistantModel{u"m1"_qs, u"Model One"_qs, At(120)}.ToString(),
         u"AssistantModel { Id = m1, Name = Model One, Released = 03/04/2026 05:06:07 +02:00 }"_qs},
        {AssistantModel{u"m2"_qs, u"m2"_qs, std::nullopt}.ToString(), u"AssistantModel { Id = m2, Name = m2, Released =  }"_qs},
        {AssistantSettings{AssistantProvider::OpenAI, u"https://gw.example"_qs, u"gpt"_qs}.ToString(),
         u"AssistantSettings { Provider = OpenAI, Endpoint = https://gw.example, Model = gpt }"_qs},
        {AssistantSettings{}.ToString(), u"AssistantSettings { Provider = Anthropic, Endpoint = , Model =  }"_qs},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(AssistantRecords, AModelsReleaseComparesByInstantAndOffset) {
    const AssistantModel model{u"m"_qs, u"m"_qs, At(0)};
    EXPECT_EQ(model, (AssistantModel{u"m"_qs, u"m"_qs, At(0)}));
    // The same instant seen from another offset.
    AssistantModel moved = model;
    moved.Released = DateTimeOffset(DateTime::FromParts(2026, 3, 4, 6, 6, 7), 60);
    ASSERT_EQ(*moved.Released, *model.Released);
    EXPECT_NE(moved, model);
    EXPECT_NE((AssistantModel{u"m"_qs, u"m"_qs, std::nullopt}), model);
    EXPECT_NE((AssistantModel{u"m"_qs, u"n"_qs, At(0)}), model);
}

} // namespace
