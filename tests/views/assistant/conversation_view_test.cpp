#include "views/assistant/assistant_view_model.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWheelEvent>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <gtest/gtest.h>

#include <cmath>

#include "conversation_fixture.h"
#include "local_http_server.h"
#include "shot_probe.h"
#include "test_pictures.h"
#include "view_test_support.h"

namespace quillmar::views::test {
namespace {

using namespace std::chrono_literals;
using quillmar::test::RunTask;
using quillmar::test::WaitUntil;

QCoro::Task<QString> ConversationReport(AssistantCall, std::stop_token) {
    co_return QStringLiteral("sql1: CPU 87% over 10 minutes; 14 sessions blocked by session 52.");
}

AssistantActions ConversationActions() {
    AssistantActions actions;
    actions.Offered = ActionList({AssistantAction{QStringLiteral("read_report"), QString(), QString(), false},
                                  AssistantAction{QStringLiteral("kill_session"), QString(), QString(), true}});
    actions.Run = [](AssistantCall call, std::stop_token token) { return ConversationReport(std::move(call), std::move(token)); };
    return actions;
}

QByteArray Png() {
    QImage image(192, 128, QImage::Format_RGB32);
    image.fill(QColor(0x20, 0x60, 0xc0));
    QPainter painter(&image);
    painter.fillRect(20, 20, 80, 60, QColor(0xf0, 0xa0, 0x20));
    painter.end();
    return quillmar::test::PngBytes(image);
}

// The items named `name` in the window's visual tree, top to bottom.
QList<QQuickItem*> All(QQuickWindow* window, const char* name) {
    QList<QQuickItem*> found;
    QList<QQuickItem*> pending{window->contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        if (item->objectName() == QLatin1String(name) && item->isVisible()) found << item;
        pending << item->childItems();
    }
    std::sort(found.begin(), found.end(),
              [](QQuickItem* a, QQuickItem* b) { return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y(); });
    return found;
}

// What a text edit shows, as plain text.
QString Shown(QQuickItem* edit) {
    QString text;
    const int length = edit->property("length").toInt();
    QMetaObject::invokeMethod(edit, "getText", Q_RETURN_ARG(QString, text), Q_ARG(int, 0), Q_ARG(int, length));
    // Rich text gives its line breaks as Unicode line and paragraph separators.
    return text.replace(QChar(0x2028), u'\n').replace(QChar(0x2029), u'\n');
}

class ConversationViewTest : public ConversationFixture {
protected:
    quillmar::test::LocalHttpServer listener;

    void SetUp() override { SetUpProvider(); }

    std::unique_ptr<QQuickWindow> MakeView(QQmlEngine& engine, AssistantViewModel& vm) {
        return std::unique_ptr<QQuickWindow>(desktop::test::MakeWindow(engine, R"(
import Quillmar.Views.Assistant
Window {
    id: window
    required property QtObject conversationModel
    width: 560; height: 900
    color: Theme.background
    Universal.theme: Theme.dark ? Universal.Dark : Universal.Light
    Universal.accent: Theme.accent
    ConversationView {
        anchors.fill: parent
        anchors.margins: 12
        conversation: window.conversationModel
    }
})",
                                                                       {{QStringLiteral("conversationModel"),
                                                                         QVariant::fromValue<QObject*>(&vm)}}));
    }
};

TEST_F(ConversationViewTest, ShowsCardsBlocksAndActionsAndNeverReadsAReplyAsMarkup) {
    const QString tag = QStringLiteral("<img src=\"%1\">").arg(listener.Url(QStringLiteral("/peek.png")).toString());
    const QString reading = QStringLiteral("Reading the report first. <b>Not bold</b> ") + tag;
    const QString answer = QStringLiteral("Session 52 blocks the others.\n\nEnd it after checking `sys.dm_exec_requests` for ") +
                           tag + QStringLiteral(":\n```sql\nKILL 52;\n```\nNothing else holds locks.");
    const auto script = [&] {
        provider->steps.push_back({{}, Calls(reading, {Call("c1", "read_report",
                                                            R"({"server":"sql1","sql":"SELECT * FROM sys.dm_exec_requests"})")})});
        provider->steps.push_back({{}, Answer(answer)});
        provider->steps.push_back({{}, Calls(QString(), {Call("k1", "kill_session", R"({"session": 52})")})});
        provider->steps.push_back({{}, Answer(QStringLiteral("Not ended."))});
    };

    auto engine = desktop::test::MakeEngine();
    desktop::test::InBothThemes([&](const QString& theme) {
        script();
        auto vm = Conversation(ConversationActions());
        ASSERT_TRUE(vm->addImage(QStringLiteral("image/png"), Png()));
        vm->SetInput(QStringLiteral("Why is sql1 slow?"));
        Ask(*vm);
        ASSERT_EQ(vm->MessageCount(), 3);
        auto window = MakeView(*engine, *vm);
        ASSERT_TRUE(window);
        QQuickWindow* w = window.get();
        const QImage shot = desktop::test::Shoot(w, QStringLiteral("assistant-conversation-") + theme);
        quillmar::test::ShotProbe probe(w, shot);
        EXPECT_TRUE(probe.NotBlank());

        QStringList who;
        for (QQuickItem* item : All(w, "Who")) who << item->property("text").toString();
        EXPECT_EQ(who, (QStringList{QStringLiteral("You"), QStringLiteral("Action: read_report"), QStringLiteral("Assistant")}));
        EXPECT_EQ(All(w, "Thumbnail").size(), 1);
        EXPECT_EQ(All(w, "Arguments").value(0)->property("text").toString(),
                  QStringLiteral("server: sql1\nsql: SELECT * FROM sys.dm_exec_requests"));
        EXPECT_EQ(All(w, "CopyScript").size(), 1);

        // The prose blocks show the reply's tags as written, with and without code spans.
        const QList<QQuickItem*> prose = All(w, "ProseBlock");
        ASSERT_EQ(prose.size(), 4);
        EXPECT_EQ(Shown(prose[0]), QStringLiteral("Why is sql1 slow?"));
        EXPECT_EQ(prose[1]->property("textFormat").toInt(), 0 /* PlainText */);
        EXPECT_EQ(Shown(prose[1]), reading);
        EXPECT_EQ(prose[2]->property("textFormat").toInt(), 1 /* RichText */);
        EXPECT_EQ(Shown(prose[2]), QStringLiteral("Session 52 blocks the others.\n\nEnd it after checking sys.dm_exec_requests for ") +
                                       tag + u':');
        EXPECT_EQ(Shown(prose[3]), QStringLiteral("Nothing else holds locks."));
        const QList<QQuickItem*> code = All(w, "CodeText");
        ASSERT_EQ(code.size(), 1);
        EXPECT_EQ(code[0]->property("text").toString(), QStringLiteral("KILL 52;"));
        EXPECT_EQ(All(w, "CodeLanguage").value(0)->property("text").toString(), QStringLiteral("sql"));
        // The code block is tinted: its background is not the window's.
        EXPECT_NE(probe.ColourIn("CodeBlock", 0.9, 0.9), desktop::Theme::Instance().Background());

        // An action that changes something shows Run and Skip while it waits.
        vm->SetInput(QStringLiteral("End session 52"));
        auto turn = vm->AskCommand()->ExecuteAsync();
        ASSERT_TRUE(WaitUntil([&] { return vm->Pending() != nullptr; }));
        const QImage pending = desktop::test::Shoot(w, QStringLiteral("assistant-conversation-pending-") + theme);
        quillmar::test::ShotProbe pendingProbe(w, pending);
        EXPECT_EQ(All(w, "RunAction").size(), 1);
        EXPECT_EQ(All(w, "SkipAction").size(), 1);
        vm->SetInput(QStringLiteral("Leave it running."));
        vm->SendCommand()->execute();
        RunTask(std::move(turn), 20s);
        EXPECT_TRUE(WaitUntil([&] { return All(w, "RunAction").isEmpty(); }));
        vm->MessageAt(vm->MessageCount() - 1)->SetNote(QStringLiteral("Cut short at the model's limit. Ask for the rest."));
        vm->SetError(QStringLiteral("Stopped."));
        desktop::test::Shoot(w, QStringLiteral("assistant-conversation-after-") + theme);
    });
    // Nothing in a reply made the view fetch anything.
    QCoreApplication::processEvents();
    EXPECT_EQ(listener.Requests().size(), 0u);
}

TEST_F(ConversationViewTest, AStreamingAnswerIsFollowedOnlyWhileTheReaderIsAtTheEnd) {
    auto engine = desktop::test::MakeEngine();
    auto vm = Conversation();
    // Earlier turns fill more than the view holds.
    for (int turn = 0; turn < 4; ++turn) {
        provider->steps.push_back({{}, Answer(QString(u"A long answer line.\n"_qs).repeated(12)), false, {}});
        vm->SetInput(QStringLiteral("Question %1").arg(turn));
        Ask(*vm);
    }
    // The next answer streams in and waits there.
    provider->steps.push_back({{QStringLiteral("First piece.")}, Answer(QString()), true, {}});
    auto window = MakeView(*engine, *vm);
    ASSERT_TRUE(window);
    desktop::test::Shoot(window.get(), {});
    QQuickItem* list = quillmar::test::ShotProbe(window.get(), {}).Item("Conversation");
    ASSERT_TRUE(list != nullptr);
    const auto y = [&] { return list->property("contentY").toDouble(); };
    const auto bottom = [&] {
        return list->property("originY").toDouble() + list->property("contentHeight").toDouble() - list->height();
    };
    // The answer's card as the list lays it out, and whether its end is in view. The list's own extent is
    // an estimate that it corrects as it goes, so the card itself says where the end is.
    const auto card = [&] {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, 9));
        return item;
    };
    const auto endShown = [&] {
        QQuickItem* item = card();
        if (item == nullptr) return false;
        const double end = item->y() + item->height();
        return end <= y() + list->height() + 2 && end >= y() + list->height() - 2;
    };
    vm->SetInput(QStringLiteral("And now?"));
    auto turn = vm->AskCommand()->ExecuteAsync();
    ASSERT_TRUE(WaitUntil([&] { return vm->MessageCount() == 10 && vm->MessageAt(9)->Text() == u"First piece."_qs; }));
    ASSERT_TRUE(WaitUntil(endShown)) << "asking brings the end into view " << y() << " " << bottom();
    AssistantMessageViewModel* answer = vm->MessageAt(9);
    const auto more = [&] {
        answer->SetText(answer->Text() + QString(u"\nMore of it."_qs).repeated(3));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };

    // The reader turns the wheel: back to read, then to the end again.
    ulong stamp = 1000;
    const auto wheel = [&](int notches) {
        const QPointF at = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
        QWheelEvent event(at, window->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // A second apart: the list takes the wheel's speed from the times.
        event.setTimestamp(stamp += 1000);
        QGuiApplication::sendEvent(window.get(), &event);
        EXPECT_TRUE(WaitUntil([&] { return !list->property("moving").toBool(); }));
    };

    // Back from the end: further pieces leave the view where it is.
    wheel(3);
    const double reading = y();
    ASSERT_LT(reading, bottom() - 20);
    more();
    more();
    EXPECT_DOUBLE_EQ(y(), reading);

    // Back at the end: the view follows again.
    wheel(-40);
    ASSERT_TRUE(WaitUntil(endShown)) << y() << " " << bottom();
    // Followed means the grown card's new end is in view, not only that the list has not grown yet.
    const double before = card()->height();
    more();
    EXPECT_TRUE(WaitUntil([&] { return card() != nullptr && card()->height() > before + 20 && endShown(); }))
        << y() << " " << bottom();
    vm->AskCommand()->CancelCommand()->execute();
    RunTask(std::move(turn), 20s);
}

TEST_F(ConversationViewTest, LongActionNamesAndLanguageWordsStopShortOfTheirCopyButtons) {
    const QString name = QStringLiteral("read_the_whole_report_of_every_server_in_the_estate_with_its_history");
    provider->steps.push_back({{}, Calls(QString(), {Call("c1", name.toUtf8().constData())}), false, {}});
    provider->steps.push_back({{}, Answer(QStringLiteral("```") + QString(u"transact_sql_with_extensions"_qs).repeated(4) +
                                          QStringLiteral("\nSELECT 1;\n```")), false, {}});
    auto engine = desktop::test::MakeEngine();
    auto vm = Conversation(ConversationActions());
    vm->SetInput(QStringLiteral("Everything?"));
    Ask(*vm);
    auto window = MakeView(*engine, *vm);
    ASSERT_TRUE(window);
    desktop::test::Shoot(window.get(), QStringLiteral("assistant-conversation-long-names-light"));
    const auto right = [](QQuickItem* item) { return item->mapToScene({item->width(), 0}).x(); };
    const auto left = [](QQuickItem* item) { return item->mapToScene({0, 0}).x(); };
    for (const auto& [text, button] : {std::pair{"Who", "CopyCard"}, std::pair{"CodeLanguage", "CopyCode"}}) {
        SCOPED_TRACE(text);
        QQuickItem* label = nullptr;
        for (QQuickItem* item : All(window.get(), text)) {
            if (item->property("text").toString().size() > 40) label = item;
        }
        ASSERT_TRUE(label != nullptr);
        QQuickItem* copy = nullptr;
        for (QQuickItem* item : All(window.get(), button)) {
            if (std::abs(item->mapToScene({0, 0}).y() - label->mapToScene({0, 0}).y()) < 20) copy = item;
        }
        ASSERT_TRUE(copy != nullptr);
        EXPECT_TRUE(label->property("truncated").toBool());
        EXPECT_LE(right(label), left(copy) + 0.5);
    }
}

} // namespace
} // namespace quillmar::views::test
