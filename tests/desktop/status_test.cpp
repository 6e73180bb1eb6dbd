#include "desktop/status_hub.h"

#include "view_test_support.h"

#include <QCursor>

namespace quillmar::desktop {
namespace {

using test::Find;

// A window with two busy notes, two status notes and a status bar, each of
// which can be taken out of the window (its Loader switched off).
const QByteArray kStatusWindow = R"(
Window {
    width: 640; height: 220
    color: Theme.background
    property bool withBar: false
    property bool hasA: true
    property bool hasB: true
    property bool pageB: true
    property bool busyA: false
    property bool busyB: false
    property string textA
    property string textB
    property string message1
    property string message2
    Column {
        width: parent.width
        spacing: 6
        Loader { active: hasA; sourceComponent: BusyNote { objectName: "NoteA"; width: 400; busy: busyA; text: textA } }
        // A page of its own, which may be off show.
        Item { width: 400; height: 30; visible: pageB
            Loader { active: hasB; sourceComponent: BusyNote { objectName: "NoteB"; width: 400; busy: busyB; text: textB } } }
        StatusNote { objectName: "Status1"; text: message1 }
        StatusNote { objectName: "Status2"; text: message2 }
    }
    Loader {
        anchors.bottom: parent.bottom; width: parent.width
        active: withBar
        sourceComponent: StatusBar {
            Row {
                spacing: 4
                Button { objectName: "ToolButton"; text: "Tool" }
                IconButton { objectName: "ToolIcon"; iconData: QuillmarStyles.iconAssistant }
                Button {
                    objectName: "ToolToggle"
                    checkable: true
                    contentItem: PathIcon { objectName: "ToggleIcon"; data: QuillmarStyles.iconAssistant; color: Theme.foreground }
                }
            }
        }
    }
}
)";

class StatusFixture : public ::testing::Test {
protected:
    void SetUp() override {
        engine = test::MakeEngine();
        window.reset(test::MakeWindow(*engine, kStatusWindow));
        ASSERT_TRUE(window);
        window->show();
        ASSERT_TRUE(quillmar::test::WaitUntil([&] { return window->isExposed(); }));
    }
    void Set(const char* name, const QVariant& value) {
        window->setProperty(name, value);
        QCoreApplication::processEvents();
        // A Loader switched off deletes its item later.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    StatusHub* Hub() { return StatusHub::Of(window.get()); }
    QString BarText(const char* part) { return Find<QQuickItem>(window.get(), part)->property("text").toString(); }
    bool Visible(const char* name) {
        auto* item = Find<QQuickItem>(window.get(), name);
        return item != nullptr && item->isVisible();
    }
    bool Collapsed(const char* note) {
        return Find<QObject>(window.get(), note)->findChild<BusyNoteLink*>()->Collapsed();
    }

    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
};

// Buttons and toggles inside the bar take its look: small text, little
// padding (an icon button keeps its 5), no minimum height, icons 14 by 14.
TEST_F(StatusFixture, ButtonsAndTogglesInsideTheBarFollowItsLook) {
    Set("withBar", true);
    auto* button = Find<QQuickItem>(window.get(), "ToolButton");
    auto* icon = Find<QQuickItem>(window.get(), "ToolIcon");
    auto* toggle = Find<QQuickItem>(window.get(), "ToolToggle");
    auto* toggleIcon = Find<QQuickItem>(window.get(), "ToggleIcon");
    ASSERT_TRUE(button && icon && toggle && toggleIcon);
    for (QQuickItem* item : {button, icon, toggle}) {
        SCOPED_TRACE(item->objectName().toStdString());
        EXPECT_EQ(item->property("font").value<QFont>().pixelSize(), 12);
        const qreal expected = item == icon ? 5 : 8;
        EXPECT_EQ(item->property("leftPadding").toReal(), expected);
        EXPECT_EQ(item->property("rightPadding").toReal(), expected);
        EXPECT_EQ(item->property("topPadding").toReal(), item == icon ? 5 : 1);
        // No 32-unit minimum: as high as the content and its padding.
        EXPECT_LT(item->height(), 28);
    }
    EXPECT_EQ(toggleIcon->width(), 14);
    EXPECT_EQ(toggleIcon->height(), 14);
    test::InBothThemes([&](const QString& theme) { test::Shoot(window.get(), QStringLiteral("status-bar-tools-") + theme); });
}

TEST_F(StatusFixture, TheBarShowsTheLastStartedNoteWithAText) {
    Set("withBar", true);
    Set("textA", QStringLiteral("Checking 3 servers"));
    Set("busyA", true);
    Set("busyB", true);
    EXPECT_TRUE(Visible("Bar"));
    EXPECT_EQ(BarText("DoingText"), QStringLiteral("Checking 3 servers"));
    Set("textB", QStringLiteral("Reading the store"));
    EXPECT_EQ(BarText("DoingText"), QStringLiteral("Reading the store"));
    EXPECT_EQ(Hub()->Showing(), 2);
    EXPECT_EQ(window->cursor().shape(), Qt::BusyCursor);
    // Both notes gave way to the bar.
    EXPECT_TRUE(Collapsed("NoteA"));
    EXPECT_FALSE(Find<QQuickItem>(window.get(), "NoteA")->findChild<QQuickItem*>(QStringLiteral("Body"))->isVisible());
    test::Shoot(window.get(), QStringLiteral("status-bar-busy"));
}

TEST_F(StatusFixture, BlankTextsShowWorkingAndHidingTheLastNoteClearsTheBar) {
    Set("withBar", true);
    Set("busyA", true);
    Set("busyB", true);
    EXPECT_EQ(BarText("DoingText"), QStringLiteral("Working..."));
    Set("busyA", false);
    Set("busyB", false);
    EXPECT_EQ(Hub()->Showing(), 0);
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(Visible("Bar"));
    EXPECT_EQ(BarText("DoingText"), QString());
}

TEST_F(StatusFixture, ADetachedNoteIsUncountedOnceAndCountsAgainAtTheEnd) {
    Set("busyA", true);
    Set("busyB", true);
    EXPECT_EQ(Hub()->Showing(), 2);
    Set("hasA", false);
    EXPECT_EQ(Hub()->Showing(), 1);
    Set("hasA", true);
    EXPECT_EQ(Hub()->Showing(), 2);
    auto* noteA = Find<QObject>(window.get(), "NoteA")->findChild<BusyNoteLink*>();
    ASSERT_EQ(Hub()->ShowingNotes().size(), 2);
    EXPECT_EQ(Hub()->ShowingNotes().last(), noteA);
}

TEST_F(StatusFixture, ANoteOnAPageOffShowKeepsCountingByItsOwnFlag) {
    Set("withBar", true);
    Set("textB", QStringLiteral("Reading the server"));
    Set("busyB", true);
    Set("pageB", false);
    EXPECT_FALSE(Find<QQuickItem>(window.get(), "NoteB")->isVisible());
    EXPECT_EQ(Hub()->Showing(), 1);
    EXPECT_EQ(window->cursor().shape(), Qt::BusyCursor);
    EXPECT_TRUE(Visible("Bar"));
    EXPECT_EQ(BarText("DoingText"), QStringLiteral("Reading the server"));
    Set("busyB", false);
    EXPECT_EQ(Hub()->Showing(), 0);
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(StatusFixture, WithoutABarNotesShowInPlace) {
    Set("textA", QStringLiteral("Signing in"));
    Set("busyA", true);
    Set("busyB", true);
    Set("message1", QStringLiteral("Saved."));
    EXPECT_FALSE(Collapsed("NoteA"));
    EXPECT_TRUE(Find<QQuickItem>(window.get(), "NoteA")->findChild<QQuickItem*>(QStringLiteral("Note"))->isVisible());
    EXPECT_FALSE(Find<QQuickItem>(window.get(), "NoteB")->findChild<QQuickItem*>(QStringLiteral("Note"))->isVisible());
    EXPECT_TRUE(Visible("Status1"));
    EXPECT_FALSE(Visible("Status2"));
    test::Shoot(window.get(), QStringLiteral("status-notes-in-place"));
}

TEST_F(StatusFixture, ABarAttachedLaterCollapsesAShownNoteAndStaysMarked) {
    Set("busyA", true);
    Set("message1", QStringLiteral("Done."));
    EXPECT_FALSE(Collapsed("NoteA"));
    Set("withBar", true);
    EXPECT_TRUE(Collapsed("NoteA"));
    EXPECT_FALSE(Visible("Status1"));
    EXPECT_EQ(BarText("MessageText"), QStringLiteral("Done."));
    Set("withBar", false);
    EXPECT_TRUE(Hub()->HasBar());
    EXPECT_TRUE(Collapsed("NoteA"));
    Set("message1", QStringLiteral("Again."));
    EXPECT_FALSE(Visible("Status1"));
}

TEST_F(StatusFixture, ANoteThatNeverSpokeCannotClearAnothersMessage) {
    Set("withBar", true);
    Set("message1", QStringLiteral("Checked 4 servers."));
    Set("message2", QStringLiteral(" "));
    EXPECT_EQ(BarText("MessageText"), QStringLiteral("Checked 4 servers."));
    Set("message2", QStringLiteral("Copied."));
    EXPECT_EQ(BarText("MessageText"), QStringLiteral("Copied."));
    // Clearing note 1, which no longer owns the message, changes nothing.
    Set("message1", QString());
    EXPECT_EQ(BarText("MessageText"), QStringLiteral("Copied."));
    Set("message2", QString());
    EXPECT_EQ(BarText("MessageText"), QString());
}

// A note that gave way to its window's status bar takes no room in a
// layout, its margin and the spacing around it included: nothing below it
// moves when work starts or ends.
TEST(BusyNoteInALayout, NothingMovesWhenWorkStartsOrEnds) {
    auto engine = test::MakeEngine();
    std::unique_ptr<QQuickWindow> window(test::MakeWindow(*engine, R"(
Window {
    id: root
    width: 480; height: 200
    color: Theme.background
    property bool busy: false
    ColumnLayout {
        width: parent.width
        spacing: 4
        PlainText { text: "Above" }
        BusyNote { objectName: "Note"; busy: root.busy; text: "Checking"; Layout.fillWidth: true; Layout.bottomMargin: 8 }
        PlainText { objectName: "Below"; text: "Below" }
    }
    StatusBar { objectName: "Bar"; anchors.bottom: parent.bottom; width: parent.width }
})"));
    ASSERT_TRUE(window);
    QQuickItem* below = Find<QQuickItem>(window.get(), "Below");
    const auto settledY = [&] {
        test::Shoot(window.get(), QString());
        return below->mapToScene({0, 0}).y();
    };
    const qreal idle = settledY();
    window->setProperty("busy", true);
    EXPECT_EQ(settledY(), idle);
    EXPECT_EQ(Find<QQuickItem>(window.get(), "DoingText")->property("text").toString(), QStringLiteral("Checking"));
    window->setProperty("busy", false);
    EXPECT_EQ(settledY(), idle);
}

} // namespace
} // namespace quillmar::desktop
