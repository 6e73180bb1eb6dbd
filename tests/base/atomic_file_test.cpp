#include "base/atomic_file.h"
#include "base/errors.h"

#include "qstring_printer.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>


#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

using namespace quillmar;
using quillmar::test::ReadFile;
using quillmar::test::WriteFile;

namespace {

const QString kHex = QStringLiteral("0123456789abcdef0123456789abcdef");

QStringList Entries(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

} // namespace

TEST(AtomicFile, ReplacesTheFileWholeAndPrivately) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/settings.json"));
    AtomicFile::Write(path, "first");
    AtomicFile::Write(path, "second");
    EXPECT_EQ(ReadFile(path), QByteArray("second"));
    EXPECT_EQ(quillmar::test::ModeOf(path), 0600u);
    EXPECT_EQ(quillmar::test::ModeOf(dir.filePath(QStringLiteral("sub"))), 0700u);
    EXPECT_EQ(Entries(dir.filePath(QStringLiteral("sub"))), QStringList{QStringLiteral("settings.json")});
}

// A copy holds the source's bytes exactly (data between holes, a partial
// last block, a pipe read to its end), privately and without leftovers, and
// replaces an earlier copy; a source that cannot be read is an IoError.
// Writers killed between the temporary file's creation and its rename leave
// it behind; the next write of the same file removes those, and nothing else.
TEST(AtomicFile, NextWriteSweepsItsOwnLeftoversOnly) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    const QStringList leftovers = {
        QStringLiteral("settings.json.") + kHex + QStringLiteral(".tmp"),
        QStringLiteral("settings.json.ffffffffffffffffffffffffffffffff.tmp"),
    };
    const QStringList others = {
        QStringLiteral("other.json.") + kHex + QStringLiteral(".tmp"),         // another file's
        QStringLiteral("json.") + kHex + QStringLiteral(".tmp"),               // a shorter name's
        QStringLiteral("settings.json.") + kHex.left(31) + QStringLiteral(".tmp"), // not our pattern
        QStringLiteral("settings.json.") + kHex.toUpper() + QStringLiteral(".tmp"),
        QStringLiteral("settings.json.") + kHex + QStringLiteral(".tmp.bak"),
        QStringLiteral("settings.json.x") + kHex + QStringLiteral(".tmp"),
        QStringLiteral("settings.json.bak"),
        QStringLiteral("settings.json.damaged"),
    };
    for (const QString& name : leftovers + others) WriteFile(dir.filePath(name), "old");
    // A folder and a link with a leftover's name are not ours to remove.
    const QString folder = QStringLiteral("settings.json.") + QStringLiteral("a").repeated(32) + QStringLiteral(".tmp");
    ASSERT_TRUE(QDir(dir.path()).mkdir(folder));
    const QString link = QStringLiteral("settings.json.") + QStringLiteral("b").repeated(32) + QStringLiteral(".tmp");
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("settings.json.bak")), dir.filePath(link)));
    // A writer still at work holds its temporary file locked.
    const QString busy = QStringLiteral("settings.json.") + QStringLiteral("c").repeated(32) + QStringLiteral(".tmp");
    WriteFile(dir.filePath(busy), "in progress");
    const int held = ::open(QFile::encodeName(dir.filePath(busy)).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    AtomicFile::Write(path, "new");
    ::close(held);

    EXPECT_EQ(ReadFile(path), QByteArray("new"));
    QStringList expected = others;
    expected << QStringLiteral("settings.json") << folder << link << busy;
    expected.sort();
    EXPECT_EQ(Entries(dir.path()), expected);
    for (const QString& name : others) EXPECT_EQ(ReadFile(dir.filePath(name)), QByteArray("old")) << name.toStdString();

    // Once its writer is gone, the next write takes that one too.
    AtomicFile::Write(path, "newer");
    EXPECT_FALSE(QFile::exists(dir.filePath(busy)));
}

// Only a regular file is read, and at most its cap: whatever else stands at
// the path is told apart without being read or waited for (a pipe nobody
// writes to, an endless device), and each says what it is.
TEST(AtomicFile, ReadTakesOnlyARegularFileAndAtMostItsCap) {
    QTemporaryDir dir;
    const auto at = [&dir](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    WriteFile(at("small"), "{\"a\": 1}");
    WriteFile(at("large"), QByteArray(5000, 'x'));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("pipe")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(at("small"), at("to-small")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), at("to-zero")));
    ASSERT_TRUE(QFile::link(at("loop-b"), at("loop-a")));
    ASSERT_TRUE(QFile::link(at("loop-a"), at("loop-b")));
    ASSERT_TRUE(QFile::link(at("nowhere"), at("dangling")));

    using Found = FileRead::Found;
    struct Case {
        const char* name;
        Found found;
        QByteArray bytes;
        QString problem;
    };
    const Case cases[] = {
        {"missing", Found::Missing, {}, {}},
        {"dangling", Found::Missing, {}, {}},
        {"small", Found::File, "{\"a\": 1}", {}},
        {"to-small", Found::File, "{\"a\": 1}", {}},
        {"large", Found::TooLarge, QByteArray(4096, 'x'), {}},
        {"folder", Found::NotAFile, {}, QStringLiteral("it is a folder.")},
        {"pipe", Found::NotAFile, {}, QStringLiteral("it is a pipe, not a file.")},
        {"to-zero", Found::NotAFile, {}, QStringLiteral("it is a device, not a file.")},
        {"loop-a", Found::NotAFile, {}, QStringLiteral("it is a loop of links.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileRead read = AtomicFile::Read(at(c.name), 4096);
        EXPECT_EQ(read.found, c.found);
        EXPECT_EQ(read.bytes, c.bytes);
        EXPECT_EQ(read.problem, c.problem);
    }
    // A file of exactly the cap is whole.
    EXPECT_EQ(AtomicFile::Read(at("large"), 5000).found, Found::File);

    if (::geteuid() != 0) {
        ASSERT_TRUE(QFile::setPermissions(at("small"), QFileDevice::Permissions()));
        const FileRead refused = AtomicFile::Read(at("small"), 4096);
        EXPECT_EQ(refused.found, Found::Unreadable);
        EXPECT_EQ(refused.problem, QStringLiteral("Permission denied"));
    }
}

// A file kept as a link (in a repository of dotfiles, say) stays a link: the
// file it leads to is replaced, its temporary file made beside it.
TEST(AtomicFile, WritingThroughALinkReplacesTheFileItLeadsTo) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("dotfiles")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("config")));
    const QString target = dir.filePath(QStringLiteral("dotfiles/settings.json"));
    const QString link = dir.filePath(QStringLiteral("config/settings.json"));
    WriteFile(target, "old");
    // Relative, as such links usually are.
    ASSERT_TRUE(QFile::link(QStringLiteral("../dotfiles/settings.json"), link));

    AtomicFile::Write(link, "new");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadFile(target), QByteArray("new"));
    EXPECT_EQ(Entries(dir.filePath(QStringLiteral("config"))), QStringList{QStringLiteral("settings.json")});
    EXPECT_EQ(Entries(dir.filePath(QStringLiteral("dotfiles"))), QStringList{QStringLiteral("settings.json")});

    // A link to a file not made yet makes it there.
    ASSERT_TRUE(QFile::remove(target));
    AtomicFile::Write(link, "made");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadFile(target), QByteArray("made"));

    // A loop of links is refused, and nothing is written.
    const QString loop = dir.filePath(QStringLiteral("config/loop.json"));
    ASSERT_TRUE(QFile::link(loop, loop));
    EXPECT_THROW(AtomicFile::Write(loop, "x"), IoError);
    EXPECT_TRUE(QFileInfo(loop).isSymLink());
}
