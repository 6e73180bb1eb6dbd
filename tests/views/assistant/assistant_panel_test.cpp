#include "assistant/assistant_images.h"
#include "views/assistant/assistant_dock.h"
#include "views/assistant/assistant_panel.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QMimeData>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "conversation_fixture.h"
#include "test_pictures.h"

namespace quillmar::views::test {
namespace {

QByteArray SmallPng() {
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    return quillmar::test::PngBytes(image);
}

class AssistantPanelTest : public ConversationFixture {
protected:
    void SetUp() override { SetUpProvider(); }

    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QUrl Url(const QString& name) { return QUrl::fromLocalFile(Write(name, SmallPng())); }
};

TEST(AssistantPanelMediaTypes, TheExtensionAloneDecides) {
    const struct {
        const char* name;
        const char* type;
    } cases[] = {
        {"shot.png", "image/png"},   {"SHOT.PNG", "image/png"},   {"a.b.jpg", "image/jpeg"},
        {"a.JPEG", "image/jpeg"},    {"x.gif", "image/gif"},      {"x.WebP", "image/webp"},
        {"notes.txt", nullptr},      {"png", nullptr},            {"shot.png.exe", nullptr},
        {"shot.bmp", nullptr},       {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto type = AssistantPanelController::MediaTypeOf(QString::fromUtf8(c.name));
        if (c.type == nullptr) {
            EXPECT_FALSE(type);
        } else {
            EXPECT_EQ(type, QString::fromUtf8(c.type));
        }
    }
}

TEST_F(AssistantPanelTest, AFileIsCheckedByNameAndSizeBeforeItIsReadAndAFailureStaysOnThePanel) {
    auto vm = Conversation();

    EXPECT_FALSE(AssistantPanelController::AttachFile(*vm, Write(QStringLiteral("notes.txt"), "hello")));
    EXPECT_EQ(vm->Error(), QStringLiteral("notes.txt is not a PNG, JPEG, GIF or WebP."));

    // A sparse file far larger than memory: refused by its size, never read.
    const QString huge = dir.filePath(QStringLiteral("huge.png"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(64) * 1000 * 1000 * 1000));
    }
    EXPECT_FALSE(AssistantPanelController::AttachFile(*vm, huge));
    EXPECT_EQ(vm->Error(), QStringLiteral("An image can be up to 4 MB; this one is ") +
                               QLocale().toString(64000.0, 'f', 0) + QStringLiteral(" MB."));

    // One byte over the limit.
    EXPECT_FALSE(AssistantPanelController::AttachFile(
        *vm, Write(QStringLiteral("over.png"), QByteArray(assistant::AssistantImages::kMaxBytes + 1, 'x'))));
    EXPECT_TRUE(vm->Error().startsWith(QStringLiteral("An image can be up to 4 MB")));

    // A name that leads nowhere, and a folder with a picture's name.
    const QString gone = dir.filePath(QStringLiteral("gone.png"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("missing-target")), gone));
    EXPECT_FALSE(AssistantPanelController::AttachFile(*vm, gone));
    EXPECT_TRUE(vm->Error().startsWith(QStringLiteral("gone.png could not be read: "))) << vm->Error().toStdString();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.png")));
    EXPECT_FALSE(AssistantPanelController::AttachFile(*vm, dir.filePath(QStringLiteral("folder.png"))));
    EXPECT_TRUE(vm->Error().startsWith(QStringLiteral("folder.png could not be read: "))) << vm->Error().toStdString();
    EXPECT_EQ(vm->AttachedCount(), 0);

    // A picture is attached with its bytes as they are.
    EXPECT_TRUE(AssistantPanelController::AttachFile(*vm, Url(QStringLiteral("shot.PNG")).toLocalFile()));
    ASSERT_EQ(vm->AttachedCount(), 1);
    EXPECT_EQ(vm->AttachedAt(0)->Image().MediaType, QStringLiteral("image/png"));
    EXPECT_EQ(vm->AttachedAt(0)->Bytes(), SmallPng());
    EXPECT_TRUE(vm->Error().isEmpty());
}

TEST_F(AssistantPanelTest, DroppedFilesAttachInOrderUntilOneIsRefused) {
    auto vm = Conversation();
    AssistantPanelController panel;
    panel.SetAssistant(vm.get());
    panel.attachFiles({Url(QStringLiteral("a.png")), Url(QStringLiteral("b.png"))});
    ASSERT_EQ(vm->AttachedCount(), 2);

    // Three more: the first two fill the four places, the third is refused.
    panel.attachFiles({Url(QStringLiteral("c.png")), Url(QStringLiteral("d.jpg")), Url(QStringLiteral("e.gif"))});
    EXPECT_EQ(vm->AttachedCount(), 4);
    EXPECT_EQ(vm->AttachedAt(3)->Image().MediaType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(vm->Error(), QStringLiteral("A question can carry up to 4 images; this one has 5."));

    // A file that is no picture stops the rest.
    vm->removeImage(vm->AttachedAt(3));
    vm->removeImage(vm->AttachedAt(2));
    panel.attachFiles({QUrl::fromLocalFile(Write(QStringLiteral("notes.txt"), "x")), Url(QStringLiteral("f.png"))});
    EXPECT_EQ(vm->AttachedCount(), 2);
    EXPECT_EQ(vm->Error(), QStringLiteral("notes.txt is not a PNG, JPEG, GIF or WebP."));
}

TEST_F(AssistantPanelTest, PastedBitmapsAndPictureFilesAttachAndTextIsLeftToTheBox) {
    auto vm = Conversation();
    AssistantPanelController panel;
    // Without a conversation nothing is taken.
    QMimeData text;
    text.setText(QStringLiteral("SELECT 1"));
    EXPECT_FALSE(panel.TryAttach(text));
    panel.SetAssistant(vm.get());
    EXPECT_FALSE(panel.TryAttach(text));

    QImage bitmap(20, 10, QImage::Format_ARGB32);
    bitmap.fill(QColor(0, 128, 255));
    QMimeData picture;
    picture.setImageData(bitmap);
    EXPECT_TRUE(panel.TryAttach(picture));
    ASSERT_EQ(vm->AttachedCount(), 1);
    EXPECT_EQ(vm->AttachedAt(0)->Image().MediaType, QStringLiteral("image/png"));
    const QByteArray png = vm->AttachedAt(0)->Bytes();
    EXPECT_TRUE(png.startsWith("\x89PNG"));
    EXPECT_EQ(QImage::fromData(png, "PNG").size(), QSize(20, 10));

    // Of pasted files only the pictures are taken, in order.
    QMimeData files;
    files.setUrls({Url(QStringLiteral("one.png")), QUrl::fromLocalFile(Write(QStringLiteral("notes.txt"), "x")),
                   Url(QStringLiteral("two.webp"))});
    EXPECT_TRUE(panel.TryAttach(files));
    ASSERT_EQ(vm->AttachedCount(), 3);
    EXPECT_EQ(vm->AttachedAt(2)->Image().MediaType, QStringLiteral("image/webp"));
    QMimeData noPictures;
    noPictures.setUrls({QUrl::fromLocalFile(dir.filePath(QStringLiteral("notes.txt")))});
    EXPECT_FALSE(panel.TryAttach(noPictures));
    EXPECT_EQ(vm->AttachedCount(), 3);

    // A dropped bitmap in another format arrives as PNG; bytes that are no
    // picture are refused on the panel.
    panel.attachBitmap(quillmar::test::PngBytes(bitmap));
    EXPECT_EQ(vm->AttachedCount(), 4);
    vm->removeImage(vm->AttachedAt(3));
    panel.attachBitmap("not a picture");
    EXPECT_EQ(vm->AttachedCount(), 3);
    EXPECT_FALSE(vm->Error().isEmpty());

    EXPECT_TRUE(panel.canDrop({QStringLiteral("text/uri-list")}));
    EXPECT_TRUE(panel.canDrop({QStringLiteral("image/png")}));
    EXPECT_FALSE(panel.canDrop({QStringLiteral("text/plain")}));
}

TEST_F(AssistantPanelTest, ACopyActionIsGivenOnlyWhenTheConversationHasNone) {
    auto withCopy = Conversation();
    AssistantPanelController panel;
    panel.SetAssistant(withCopy.get());
    withCopy->copyText(QStringLiteral("KILL 52;"));
    EXPECT_EQ(copied, QStringList{QStringLiteral("KILL 52;")});

    auto bare = std::make_unique<AssistantViewModel>(Service(), [] { return assistant::AssistantContext(); });
    ASSERT_FALSE(bare->HasCopyAction());
    panel.SetAssistant(bare.get());
    EXPECT_TRUE(bare->HasCopyAction());
}

class AssistantDockWidthTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString File() const { return dir.filePath(QStringLiteral("assistant-dock.txt")); }
    void Put(const QByteArray& bytes) {
        QFile file(File());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray Read() const {
        QFile file(File());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }
};

TEST_F(AssistantDockWidthTest, TheSavedWidthIsReadAsAnInvariantNumberOfAtLeast300) {
    EXPECT_EQ(AssistantDockViewModel::LoadWidth(File()), 400);
    const struct {
        const char* text;
        double width;
    } cases[] = {
        {"450.6", 450.6}, {" 460\r\n", 460},  {"5e2", 500},  {"+320", 320},   {"300", 300},
        {"250", 400},     {"-500", 400},      {"1,000", 400}, {"1.000,5", 400}, {"abc", 400},
        {"", 400},        {"inf", 400},       {"nan", 400},   {"1e400", 400},   {"460 px", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Put(c.text);
        EXPECT_EQ(AssistantDockViewModel::LoadWidth(File()), c.width);
    }
    // A folder in the file's place reads as no file.
    QFile::remove(File());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("assistant-dock.txt")));
    EXPECT_EQ(AssistantDockViewModel::LoadWidth(File()), 400);
    // So does a pipe nobody writes to, which is never waited for.
    ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("assistant-dock.txt")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(File()).constData(), 0600), 0);
    EXPECT_EQ(AssistantDockViewModel::LoadWidth(File()), 400);
}

TEST_F(AssistantDockWidthTest, TheWidthIsSavedWholeAndAFailedWriteIsIgnored) {
    for (const auto& [width, text] : {std::pair{450.6, "451"}, {450.5, "450"}, {451.5, "452"}, {640.0, "640"}}) {
        AssistantDockViewModel::SaveWidth(File(), width);
        EXPECT_EQ(Read(), QByteArray(text));
    }
    // A file in the folder's place: nothing is written, nothing is thrown.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AssistantDockViewModel::SaveWidth(dir.filePath(QStringLiteral("blocker/assistant-dock.txt")), 500);
}

TEST_F(AssistantDockWidthTest, DraggingStaysBetween300AndWhatLeavesTheMainViewItsRoom) {
    // The main view keeps 640: the left column and a content area as wide as
    // the smallest window leaves beside a dock of the default width.
    const struct {
        double window, start, dx, expected;
    } cases[] = {
        {1320, 400, -1000, 680}, // far left stops at 680
        {1040, 400, -1000, 400}, // the smallest window: no wider than the default
        {1320, 400, 1000, 300},  // far right stops at 300
        {1320, 400, -50, 450},   // left widens
        {1320, 400, 30, 370},
        {800, 400, -100, 300},   // a narrow window: 300 is both ends
        {0, 400, -2000, 2400},   // no window: no largest width
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window << " " << c.dx);
        Put(QByteArray::number(c.start));
        AssistantDockViewModel dock(File());
        dock.SetTopLevelWidth(c.window);
        dock.dragBy(c.dx);
        EXPECT_EQ(dock.ShownWidth(), c.expected);
    }

    // A saved width too wide for the window is held to it when read, and a
    // wider window lets it grow back.
    Put("900");
    AssistantDockViewModel dock(File());
    dock.SetTopLevelWidth(1320);
    EXPECT_EQ(dock.ShownWidth(), 680);
    // A click on the handle (pressed and let go, not moved) keeps the file.
    dock.dragEnded();
    EXPECT_EQ(Read(), QByteArray("900"));
    dock.SetTopLevelWidth(1600);
    EXPECT_EQ(dock.ShownWidth(), 900);

    // A width read with a fraction is written whole after the next drag.
    Put("450.6");
    AssistantDockViewModel fractional(File());
    fractional.SetTopLevelWidth(1400);
    fractional.dragBy(-10);
    fractional.dragEnded();
    EXPECT_EQ(Read(), QByteArray("461"));
}

TEST_F(AssistantDockWidthTest, PoppingOutHidesTheDockAndDockingBringsItsWidthBack) {
    Put("480");
    AssistantDockViewModel dock(File());
    dock.SetTopLevelWidth(1200);
    EXPECT_TRUE(dock.popOut());
    EXPECT_TRUE(dock.PoppedOut());
    EXPECT_EQ(dock.ShownWidth(), 0);
    // A second request while out makes no second window.
    EXPECT_FALSE(dock.popOut());
    // Nothing is dragged or saved while out.
    dock.dragBy(-100);
    dock.dragEnded();
    dock.poppedIn();
    EXPECT_FALSE(dock.PoppedOut());
    EXPECT_EQ(dock.ShownWidth(), 480);
    EXPECT_EQ(Read(), QByteArray("480"));
}

} // namespace
} // namespace quillmar::views::test
