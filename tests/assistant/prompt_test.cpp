#include <gtest/gtest.h>

#include "assistant/assistant_prompt.h"
#include "assistant_fixture.h"

using namespace quillmar::assistant;

namespace {

using C = AssistantContext;
using Field = std::optional<QString> C::*;

AssistantContext Context(std::initializer_list<std::pair<Field, QString>> fields) {
    AssistantContext context;
    for (const auto& [field, value] : fields) context.*field = value;
    return context;
}

// `count` lines of "row NNNNN" (9 characters and a line end each).
QString ShortLines(int count) {
    QString text;
    for (int i = 0; i < count; ++i) text += QStringLiteral("row %1\n").arg(i, 5, 10, QLatin1Char('0'));
    return text;
}

}  // namespace

TEST(ContextBlock, WritesTheHeadLinesThatHaveValues) {
    struct Case {
        AssistantContext context;
        QString task;
        QString block;
    } cases[] = {
        {{}, QStringLiteral(" "), QStringLiteral("CONTEXT\nTool: \nTask: \nEND CONTEXT")},
        {Context({{&C::Tool, QStringLiteral(" Quillmar ")},
                  {&C::Platform, QStringLiteral("  ")},
                  {&C::Database, QStringLiteral("sales")}}),
         QStringLiteral(" Why is it slow? "),
         QStringLiteral("CONTEXT\nTool:  Quillmar \nConnection: database sales\nTask: Why is it slow?\nEND CONTEXT")},
        {Context({{&C::Tool, QStringLiteral("Quillmar SQL Keldmoor")},
                  {&C::Platform, QStringLiteral(" Azure SQL ")},
                  {&C::Dialect, QStringLiteral("T-SQL")},
                  {&C::SignedInAs, QStringLiteral("ann@example.com")},
                  {&C::Server, QStringLiteral(" sql1 ")},
                  {&C::Database, QStringLiteral("db")},
                  {&C::Target, QStringLiteral("project x")},
                  {&C::Selection, QStringLiteral("server sql1")},
                  {&C::Objects, QStringLiteral(" a\r\nb ")},
                  {&C::Statistics, QStringLiteral("cpu 5%")},
                  {&C::Output, QStringLiteral("alert")}}),
         QStringLiteral("q"),
         QStringLiteral("CONTEXT\nTool: Quillmar SQL Keldmoor\nPlatform: Azure SQL\nDialect: T-SQL\nSigned in as: "
                        "ann@example.com\n"
                        "Connection: server  sql1 , database db\nTarget: project x\nSelection: server sql1\n"
                        "Objects:\na\nb\nStatistics:\ncpu 5%\nOutput:\nalert\nTask: q\nEND CONTEXT")},
    };
    for (const auto& c : cases) EXPECT_EQ(AssistantPrompt::ContextBlock(c.context, c.task), c.block);
}

TEST(ContextBlock, ScrubsSecretsFromEveryText) {
    const QString block =
        AssistantPrompt::ContextBlock(Context({{&C::Tool, QStringLiteral("Password=hunter2;")},
                                               {&C::Statistics, QStringLiteral("Authorization: Bearer abc.def.ghi")}}),
                                      QStringLiteral("use password=hunter2"));
    EXPECT_FALSE(block.contains(QStringLiteral("hunter2"))) << block.toStdString();
    EXPECT_FALSE(block.contains(QStringLiteral("abc.def.ghi"))) << block.toStdString();
    EXPECT_TRUE(block.contains(QStringLiteral("***")));
}

TEST(ContextBlock, CutsALongListAtALineEndAndKeepsRoomForTheSectionsAfterIt) {
    const QString statistics = ShortLines(4000).left(40000);  // 40,000 characters of short lines
    const QString output = QString(2000, u'o');
    const QString block = AssistantPrompt::ContextBlock(Context({{&C::Statistics, statistics}, {&C::Output, output}}),
                                                        QStringLiteral("t"));

    const QString head = QStringLiteral("CONTEXT\nTool: \n");
    const QString tail = QStringLiteral("Task: t\nEND CONTEXT");
    // budget 32768 - 17 (head with CR LF) - 19; Output reserves 6 + 2000 + 3.
    const qsizetype room = 32768 - 17 - 19 - 2009 - 10 - 3;
    const QString fitted = AssistantPrompt::Fit(statistics.trimmed(), room);
    EXPECT_EQ(block, head + QStringLiteral("Statistics:\n") + fitted + QStringLiteral("\nOutput:\n") + output +
                         QStringLiteral("\n") + tail);
    EXPECT_TRUE(fitted.endsWith(QStringLiteral("\n") + AssistantPrompt::TrimmedNote()));
    EXPECT_LE(fitted.size(), room);
    EXPECT_GT(fitted.size(), room - 146);  // cut at the last line end that fits
    EXPECT_LE(block.size() + 1, 32768);    // the head's CR LF count two in the budget
}

TEST(ContextBlock, LeavesOutASectionWithoutRoomForMoreThanTheNote) {
    // A task that leaves 200 characters: Rules (5 + 3 + its text) gets 192,
    // minus what Output reserves.
    const QString task = QString(32768 - 17 - 18 - 200, u't');
    const QString longText = ShortLines(100);
    const QString withOutput =
        AssistantPrompt::ContextBlock(Context({{&C::Rules, longText}, {&C::Output, QString(50, u'o')}}), task);
    EXPECT_FALSE(withOutput.contains(QStringLiteral("Rules:")));  // room 192 - 59 = 133
    EXPECT_TRUE(withOutput.contains(QStringLiteral("Output:\n") + QString(50, u'o')));

    const QString alone = AssistantPrompt::ContextBlock(Context({{&C::Rules, longText}}), task);
    EXPECT_TRUE(alone.contains(QStringLiteral("Rules:\n")));
}

TEST(ContextBlock, FitsWholeLinesAndTheNoteWithinTheRoom) {
    const QString note = AssistantPrompt::TrimmedNote();
    EXPECT_EQ(note.size(), 135);
    struct Case {
        QString text;
        qsizetype room;
        QString fitted;
    } cases[] = {
        {QStringLiteral("abc"), 3, QStringLiteral("abc")},
        {QStringLiteral("ab\ncd") + QString(300, u'x'), 137, note},  // no room for a line
        {QString(300, u'x'), 200, note},                             // no line end at all
        {QStringLiteral("\n") + QString(300, u'x'), 200, note},      // a line end only at 0
        {QStringLiteral("abcd\nef\n") + QString(300, u'x'), 136 + 7, QStringLiteral("abcd\nef\n") + note},
        {QStringLiteral("abcd\nef\n") + QString(300, u'x'), 136 + 6, QStringLiteral("abcd\n") + note},
    };
    for (const auto& c : cases) {
        const QString fitted = AssistantPrompt::Fit(c.text, c.room);
        EXPECT_EQ(fitted, c.fitted) << c.room;
        EXPECT_LE(fitted.size(), std::max<qsizetype>(c.room, note.size()));
    }
}

TEST(SystemPrompt, IsCrLfLinesWithNoLineEndAfterTheLast) {
    const QString prompt = AssistantPrompt::SystemPrompt();
    EXPECT_TRUE(prompt.startsWith(
        QStringLiteral("You are the Quillmar AI Assistant, a helper inside a Quillmar developer tool.\r\n\r\n")));
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("Read the plan before suggesting an index.")));
    EXPECT_EQ(prompt.count(QStringLiteral("\r\n")), prompt.count(u'\n'));
    EXPECT_EQ(prompt.count(u'\n'), 24);
    EXPECT_EQ(prompt.count(u'\r'), 24);
    EXPECT_EQ(prompt.size(), 3199); // an edit anywhere in the text shows here
}
