#include "core/paths.h"

#include "base/errors.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>

using namespace quillmar;

namespace {

using ::quillmar::test::ModeOf;

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<QByteArray>& value) : name_(name) {
        if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
        if (value) qputenv(name, *value);
        else qunsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) qputenv(name_, *old_);
        else qunsetenv(name_);
    }

private:
    const char* name_;
    std::optional<QByteArray> old_;
};

TEST(QuillmarPaths, AppDataFolderIsTheDataHomeWithQuillmarAndNeverRelative) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ScopedEnv homeEnv("HOME", home.path().toLocal8Bit());
    {
        ScopedEnv data("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
        EXPECT_EQ(QuillmarPaths::AppDataFolder(), home.filePath(QStringLiteral("data/Quillmar")));
    }
    for (const std::optional<QByteArray>& value : {std::optional<QByteArray>(), std::optional<QByteArray>("relative/x")}) {
        ScopedEnv data("XDG_DATA_HOME", value);
        const QString folder = QuillmarPaths::AppDataFolder();
        EXPECT_EQ(folder, home.filePath(QStringLiteral(".local/share/Quillmar")));
        EXPECT_TRUE(QDir::isAbsolutePath(folder));
    }
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral(".local/share/Quillmar")))) << "reading creates nothing";
}

TEST(QuillmarPaths, MakePrivateFolderCreatesOwnerOnlyFoldersAndLeavesExistingOnes) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QFile::setPermissions(root.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                           QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    const QString deep = root.filePath(QStringLiteral("a/b/logs"));
    QuillmarPaths::MakePrivateFolder(deep);
    EXPECT_TRUE(QFileInfo(deep).isDir());
    EXPECT_EQ(ModeOf(root.filePath(QStringLiteral("a"))), 0700u);
    EXPECT_EQ(ModeOf(deep), 0700u);
    EXPECT_EQ(ModeOf(root.path()), 0750u) << "an existing folder keeps its mode";
    EXPECT_NO_THROW(QuillmarPaths::MakePrivateFolder(deep));

    QFile blocker(root.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(QuillmarPaths::MakePrivateFolder(root.filePath(QStringLiteral("file/logs"))), IoError);
}

TEST(QuillmarPaths, ExistingFoldersOfTheProgramBecomeOwnerOnly) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ScopedEnv data("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toLocal8Bit());
    const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                      QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    const QString own = QuillmarPaths::AppDataFolder();
    const QString other = root.filePath(QStringLiteral("other"));
    for (const QString& folder : {own + QStringLiteral("/store"), other + QStringLiteral("/logs")}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        for (QString at = folder; at != root.path(); at = QFileInfo(at).path()) QFile::setPermissions(at, open);
    }

    QuillmarPaths::MakePrivateFolder(own + QStringLiteral("/store/new"));
    EXPECT_EQ(ModeOf(own), 0700u);
    EXPECT_EQ(ModeOf(own + QStringLiteral("/store")), 0700u);
    EXPECT_EQ(ModeOf(own + QStringLiteral("/store/new")), 0700u);
    EXPECT_EQ(ModeOf(root.filePath(QStringLiteral("data"))), 0755u) << "the data home is not the program's";

    QuillmarPaths::MakePrivateFolder(other + QStringLiteral("/logs"));
    EXPECT_EQ(ModeOf(other + QStringLiteral("/logs")), 0755u) << "a folder elsewhere keeps its mode";
    QuillmarPaths::MakeOwnFolder(other + QStringLiteral("/logs"));
    EXPECT_EQ(ModeOf(other + QStringLiteral("/logs")), 0700u);
    EXPECT_EQ(ModeOf(other), 0755u);
}

TEST(QuillmarLinks, HelpTrimsTheTopicAndRefusesNone) {
    EXPECT_TRUE(QuillmarLinks::HelpBase().startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(QuillmarLinks::HelpBase().endsWith(QStringLiteral("/help/")));
    EXPECT_EQ(QuillmarLinks::Help(QStringLiteral(" alerts ")), QuillmarLinks::HelpBase() + QStringLiteral("alerts"));
    EXPECT_EQ(QuillmarLinks::Help(QStringLiteral("a b?c")), QuillmarLinks::HelpBase() + QStringLiteral("a b?c"));
    EXPECT_THROW(QuillmarLinks::Help(QString()), ArgumentMissingError);
}

TEST(QuillmarLinks, SupportMailEncodesTheSubject) {
    const QString bare = QStringLiteral("mailto:") + QuillmarLinks::SupportAddress();
    for (const QString& none : {QString(), QStringLiteral(""), QStringLiteral("   ")})
        EXPECT_EQ(QuillmarLinks::SupportMail(none), bare);
    EXPECT_EQ(QuillmarLinks::SupportMail(QStringLiteral(" Crash & ré-run_~. ")),
              bare + QStringLiteral("?subject=Crash%20%26%20r%C3%A9-run_~."));
}

} // namespace
