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
// the copy reads only the data of this sparse file.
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
    EXPECT_EQ(QFileInfo(Damaged()).size(), kSize);
    EXPECT_EQ(quillmar::test::ReadFileTail(Damaged(), tail.size()), tail);
    EXPECT_EQ(Leftovers(), QStringList());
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
