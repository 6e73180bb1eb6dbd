#include "base/atomic_file.h"
#include "base/errors.h"

#include "qstring_printer.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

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
TEST(AtomicFile, CopiesAnyFileExactly) {
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy"));
    const QString sparse = dir.filePath(QStringLiteral("sparse"));
    quillmar::test::WriteSparseFile(sparse, 3 << 20, "end");
    {
        QFile file(sparse);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write("head");
        file.seek(1 << 20);
        file.write(QByteArray(70000, 'm'));
    }
    const QString plain = dir.filePath(QStringLiteral("plain"));
    WriteFile(plain, QByteArray(64 * 1024 + 1, 'p'));
    for (const QString& source : {sparse, plain}) {
        AtomicFile::Copy(source, copy);
        EXPECT_EQ(ReadFile(copy), ReadFile(source));
        EXPECT_EQ(quillmar::test::ModeOf(copy), 0600u);
    }

    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QByteArray streamed(200000, 's');
    std::thread writer([&] {
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY);
        if (fd < 0) return;
        for (qsizetype at = 0; at < streamed.size();) {
            const auto n = ::write(fd, streamed.constData() + at, static_cast<size_t>(streamed.size() - at));
            if (n <= 0) break;
            at += n;
        }
        ::close(fd);
    });
    AtomicFile::Copy(pipe, copy);
    writer.join();
    EXPECT_EQ(ReadFile(copy), streamed);

    EXPECT_THROW(AtomicFile::Copy(dir.filePath(QStringLiteral("missing")), copy), IoError);
    EXPECT_THROW(AtomicFile::Copy(dir.path(), copy), IoError);
    EXPECT_EQ(ReadFile(copy), streamed);
    EXPECT_EQ(Entries(dir.path()), (QStringList{QStringLiteral("copy"), QStringLiteral("pipe"), QStringLiteral("plain"),
                                                QStringLiteral("sparse")}));
}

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
