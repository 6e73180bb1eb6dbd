#include "views/common/project_store.h"

#include "base/errors.h"
#include "core/paths.h"
#include "qstring_printer.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace quillmar::views {
namespace {

using quillmar::test::ReadFile;
using quillmar::test::WriteFile;

class ProjectStoreTest : public ::testing::Test {
protected:
    QString Path() const { return dir.filePath(QStringLiteral("monitor-desktop.json")); }
    QString Damaged() const { return Path() + QStringLiteral(".damaged"); }
    // Every name in the folder but the list file and its damaged copy.
    QStringList Leftovers() const {
        QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.removeAll(QStringLiteral("monitor-desktop.json"));
        names.removeAll(QStringLiteral("monitor-desktop.json.damaged"));
        return names;
    }

    QTemporaryDir dir;
};

TEST_F(ProjectStoreTest, ReadsWhatTheFileHolds) {
    struct Case {
        const char* name;
        QByteArray content;
        QStringList projects;
        bool damaged;
    };
    const Case cases[] = {
        {"null document", "null", {}, false},
        {"member in other case", R"({"Projects": ["/p/a.monitor.json"]})", {}, false},
        {"missing member, others ignored", R"({"other": [1, 2], "x": {"projects": ["/p"]}})", {}, false},
        {"null member", R"({"projects": null})", {}, false},
        {"blanks, repeats and nulls",
         "{\"projects\": [\" /p/a.monitor.json \", \"/P/A.monitor.json\", \"\", null, \"  \", \"/p/b.monitor.json\","
         " \"/p/./b.monitor.json\", \"/p/a.monitor.json \"]}",
         {"/p/a.monitor.json", "/p/b.monitor.json"}, false},
        {"relative path stays relative", R"({"projects": ["rel/x.monitor.json"]})", {"rel/x.monitor.json"}, false},
        {"byte-order mark", "\xEF\xBB\xBF{\"projects\": [\"/p/c.monitor.json\"]}", {"/p/c.monitor.json"}, false},
        {"last of two members", R"({"projects": ["/p/1"], "projects": ["/p/2"]})", {"/p/2"}, false},
        {"trailing comma", R"({"projects": ["/p/a.monitor.json",]})", {}, true},
        {"comment", "{\"projects\": [] // none\n}", {}, true},
        {"not JSON", "projects = /p/a", {}, true},
        {"empty file", "", {}, true},
        {"array at the root", R"(["/p/a.monitor.json"])", {}, true},
        {"text in place of the list", R"({"projects": "/p/a.monitor.json"})", {}, true},
        {"number in the list", R"({"projects": ["/p/a", 1]})", {}, true},
        {"two documents", R"({"projects": []} {})", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Damaged());
        WriteFile(Path(), c.content);
        ProjectStore store(Path());
        EXPECT_EQ(store.Projects(), c.projects);
        EXPECT_EQ(store.LoadError(), std::nullopt);
        EXPECT_EQ(QFile::exists(Damaged()), c.damaged);
        if (c.damaged) {
            EXPECT_EQ(ReadFile(Damaged()), c.content);
        }
        // The file itself stays as it was until the next write.
        EXPECT_EQ(ReadFile(Path()), c.content);
        EXPECT_EQ(Leftovers(), QStringList());
    }
}

// A list file far over its cap is damaged, but neither the read nor the
// damaged copy takes it whole: the read stops a little over the cap, and
// the copy keeps no more than the cap.
TEST_F(ProjectStoreTest, AFileFarTooLargeIsKeptAsDamagedWithoutBeingReadWhole) {
    constexpr qint64 kSize = qint64{256} << 20;
    const QByteArray tail = R"({"projects": ["/p/a.monitor.json"]})";
    quillmar::test::WriteSparseFile(Path(), kSize, tail);
    const qint64 before = quillmar::test::BytesReadByProcess();
    if (before < 0) GTEST_SKIP() << "the system does not count the bytes a process reads";
    ProjectStore store(Path());
    EXPECT_LT(quillmar::test::BytesReadByProcess() - before, qint64{32} << 20);
    EXPECT_EQ(store.Projects(), QStringList());
    EXPECT_EQ(store.LoadError(), std::nullopt);
    EXPECT_EQ(QFileInfo(Damaged()).size(), ProjectStoreJson::kMaxBytes);
    EXPECT_EQ(Leftovers(), QStringList());
}

// What is not a file in the list's place is never read (a pipe would hold
// up the start for good, an endless device would fill the disk with its
// damaged copy): the list is empty, the error says what is there, and no
// damaged copy is made.
TEST_F(ProjectStoreTest, SomethingOtherThanAFileIsSaidAndNeverRead) {
    const std::pair<std::function<void()>, QString> cases[] = {
        {[&] { ASSERT_EQ(::mkfifo(QFile::encodeName(Path()).constData(), 0600), 0); },
         QStringLiteral("it is a pipe, not a file.")},
        {[&] { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), Path())); },
         QStringLiteral("it is a device, not a file.")},
        {[&] { ASSERT_TRUE(QFile::link(Path(), Path())); }, QStringLiteral("it is a loop of links.")},
    };
    for (const auto& [make, what] : cases) {
        SCOPED_TRACE(what.toStdString());
        make();
        ProjectStore store(Path());
        EXPECT_TRUE(store.Projects().isEmpty());
        EXPECT_EQ(store.LoadError(), QStringLiteral("Could not read the list of projects in %1: %2").arg(Path(), what));
        EXPECT_FALSE(QFileInfo::exists(Damaged()));
        ASSERT_TRUE(QFile::remove(Path()));
    }
}

// A list the user keeps as a link stays a link when written.
TEST_F(ProjectStoreTest, WritingThroughALinkKeepsTheLink) {
    const QString target = dir.filePath(QStringLiteral("dotfiles-list.json"));
    WriteFile(target, R"({"projects": ["/p/a"]})");
    ASSERT_TRUE(QFile::link(target, Path()));
    ProjectStore store(Path());
    store.Add(QStringLiteral("/p/b"));
    EXPECT_TRUE(QFileInfo(Path()).isSymLink());
    EXPECT_EQ(ReadFile(target), "{\n  \"projects\": [\n    \"/p/a\",\n    \"/p/b\"\n  ]\n}");
}

// This thread's processor time in nanoseconds: what a step costs, however
// busy the machine (time spent waiting for a processor is not counted).
qint64 ProjectStoreThreadNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The repeats of a long list are found in time linear in its length: ten
// times the entries take about ten times as long, not a hundred. Each
// length is timed several times in processor time and its best run taken,
// so a busy machine slows neither alone.
TEST_F(ProjectStoreTest, ALongListLoadsInTimeLinearInItsLength) {
    const auto bestOf = [this](int entries) {
        QStringList projects;
        for (int i = 0; i < entries; ++i)
            projects << QStringLiteral("/home/dba/estates/region-%1/project-%2.monitor.json").arg(i % 37).arg(i);
        // Every tenth entry again, in other letter case.
        for (int i = 0; i < entries; i += 10) projects << projects[i].toUpper();
        WriteFile(Path(), ProjectStoreJson::Write(ProjectFileList{projects}));
        const ProjectStore store(Path());
        EXPECT_EQ(store.Projects().size(), entries);
        qint64 best = std::numeric_limits<qint64>::max();
        for (int run = 0; run < 7; ++run) {
            const qint64 start = ProjectStoreThreadNanoseconds();
            const QStringList loaded = store.Load();
            best = std::min(best, ProjectStoreThreadNanoseconds() - start);
            EXPECT_EQ(loaded.size(), entries);
        }
        return std::max<qint64>(best, 1);
    };
    const qint64 thousand = bestOf(1000);
    const qint64 tenThousand = bestOf(10000);
    EXPECT_LT(double(tenThousand) / double(thousand), 30.0)
        << "1,000 entries " << thousand / 1000 << " us, 10,000 entries " << tenThousand / 1000 << " us";
}

TEST_F(ProjectStoreTest, MissingFileIsAnEmptyListAndMakesNothing) {
    ProjectStore store(Path());
    EXPECT_TRUE(store.Projects().isEmpty());
    EXPECT_EQ(store.LoadError(), std::nullopt);
    EXPECT_FALSE(QFile::exists(Path()));
    EXPECT_FALSE(QFile::exists(Damaged()));
}

TEST_F(ProjectStoreTest, AddWritesTheIndentedListOnce) {
    ProjectStore store(Path());
    store.Add(dir.filePath(QStringLiteral("a.monitor.json")));
    store.Add(dir.filePath(QStringLiteral("sub/../b.monitor.json")));
    const QString a = dir.filePath(QStringLiteral("a.monitor.json"));
    const QString b = dir.filePath(QStringLiteral("b.monitor.json"));
    EXPECT_EQ(store.Projects(), (QStringList{a, b}));
    EXPECT_EQ(ReadFile(Path()), ("{\n  \"projects\": [\n    \"" + a + "\",\n    \"" + b + "\"\n  ]\n}").toUtf8());
    EXPECT_EQ(Leftovers(), QStringList());

    // The same file in other letter case, or by a relative path, is listed already.
    QFile::remove(Path());
    store.Add(a.toUpper());
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    store.Add(QStringLiteral("./a.monitor.json"));
    QDir::setCurrent(before);
    EXPECT_FALSE(QFile::exists(Path()));
    EXPECT_EQ(store.Projects(), (QStringList{a, b}));
    // A new store reads back what was written.
    store.Add(b);
    store.Remove(QStringLiteral("/nowhere"));
    EXPECT_EQ(ProjectStore(Path()).Projects(), (QStringList{a, b}));
}

TEST_F(ProjectStoreTest, RemoveWritesEvenWhenNothingGoes) {
    WriteFile(Path(), R"({"projects": ["/p/a.monitor.json", "/p/b.monitor.json", " /P/A.monitor.json "]})");
    ProjectStore store(Path());
    store.Remove(QStringLiteral("/p/missing.monitor.json"));
    EXPECT_EQ(ReadFile(Path()), "{\n  \"projects\": [\n    \"/p/a.monitor.json\",\n    \"/p/b.monitor.json\"\n  ]\n}");
    store.Remove(QStringLiteral("/P/a.monitor.json"));
    store.Remove(QStringLiteral("/p/b.monitor.json"));
    EXPECT_TRUE(store.Projects().isEmpty());
    EXPECT_EQ(ReadFile(Path()), "{\n  \"projects\": []\n}");
    EXPECT_EQ(Leftovers(), QStringList());
}

TEST_F(ProjectStoreTest, DamagedFileIsReplacedByTheNextWriteAndItsCopyStays) {
    const QByteArray damaged = "{\"projects\": [\"/p/a\",]}\n\x01\xff";
    WriteFile(Path(), damaged);
    ProjectStore store(Path());
    store.Add(QStringLiteral("/p/new.monitor.json"));
    EXPECT_EQ(ReadFile(Path()), "{\n  \"projects\": [\n    \"/p/new.monitor.json\"\n  ]\n}");
    EXPECT_EQ(ReadFile(Damaged()), damaged);
}

TEST_F(ProjectStoreTest, FolderInPlaceOfTheFileGivesAnEmptyListAndAnError) {
    ASSERT_TRUE(QDir().mkpath(Path()));
    ProjectStore folder(Path());
    EXPECT_TRUE(folder.Projects().isEmpty());
    ASSERT_TRUE(folder.LoadError().has_value());
    EXPECT_TRUE(folder.LoadError()->startsWith(QStringLiteral("Could not read the list of projects in ") + Path()))
        << folder.LoadError()->toStdString();
    EXPECT_FALSE(QFile::exists(Damaged()));
    // Writing over a folder fails and leaves the list as it was.
    EXPECT_THROW(folder.Add(QStringLiteral("/p/a.monitor.json")), IoError);
    EXPECT_TRUE(folder.Projects().isEmpty());
}

TEST_F(ProjectStoreTest, RefusedFileGivesAnEmptyListAndAnError) {
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads any file";
    WriteFile(Path(), R"({"projects": ["/p/a"]})");
    ASSERT_TRUE(QFile::setPermissions(Path(), QFileDevice::Permissions()));
    ProjectStore refused(Path());
    EXPECT_TRUE(refused.Projects().isEmpty());
    EXPECT_TRUE(refused.LoadError().has_value());
    EXPECT_FALSE(QFile::exists(Damaged()));
    EXPECT_THROW((void)refused.Load(), IoError);
}

// A list file that is there but cannot be read is never written over: a
// change is refused while it cannot be read, and once it can, the entries it
// holds stay in the list written.
TEST_F(ProjectStoreTest, UnreadableFileIsNeverWrittenOver) {
    // A link to a file not made yet: there, and not readable.
    const QString target = dir.filePath(QStringLiteral("elsewhere.json"));
    ASSERT_TRUE(QFile::link(target, Path()));
    ProjectStore store(Path());
    ASSERT_TRUE(store.LoadError().has_value());
    EXPECT_THROW(store.Add(QStringLiteral("/p/b.monitor.json")), IoError);
    EXPECT_THROW(store.Remove(QStringLiteral("/p/a")), IoError);
    EXPECT_TRUE(QFileInfo(Path()).isSymLink());
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(store.Projects().isEmpty());

    WriteFile(target, R"({"projects": ["/p/a"]})");
    store.Add(QStringLiteral("/p/b.monitor.json"));
    EXPECT_EQ(store.Projects(), (QStringList{QStringLiteral("/p/a"), QStringLiteral("/p/b.monitor.json")}));
    EXPECT_EQ(store.Load(), store.Projects());
}

TEST_F(ProjectStoreTest, PathForIsBesideTheListFile) {
    EXPECT_EQ(ProjectStore(Path()).PathFor(QStringLiteral("Shop.monitor.json")),
              dir.filePath(QStringLiteral("projects/Shop.monitor.json")));
    EXPECT_EQ(ProjectStore(QStringLiteral("monitor-desktop.json")).PathFor(QStringLiteral("Shop.monitor.json")),
              QDir(QuillmarPaths::AppDataFolder()).filePath(QStringLiteral("projects/Shop.monitor.json")));
    EXPECT_EQ(ProjectStore::DefaultPath(), QDir(QuillmarPaths::AppDataFolder()).filePath(QStringLiteral("monitor-desktop.json")));
}

} // namespace
} // namespace quillmar::views
