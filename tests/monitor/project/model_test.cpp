#include "monitor/project/monitor_project.h"

#include "base/atomic_file.h"

#include "monitor/health/monitor_text.h"
#include "record_printers.h"
#include "run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace quillmar::project {
namespace {

using test::RunTask;

QString Canonical(std::initializer_list<const char*> lines) {
    QString text;
    for (const char* line : lines) text += QString::fromUtf8(line) + u"\r\n"_qs;
    return text;
}

const QString kFull = Canonical({
    R"({)",
    R"(  "name": "Prod – Nord",)",
    R"(  "store": {)",
    R"(    "server": "st",)",
    R"(    "database": "master",)",
    R"(    "signIn": "windows")",
    R"(  },)",
    R"(  "intervalSeconds": 60,)",
    R"(  "atATime": 2,)",
    R"(  "inventoryHours": 0,)",
    R"(  "servers": [)",
    R"(    {)",
    R"(      "name": "Zürich <&'> \"q\"",)",
    R"(      "server": "db1",)",
    R"(      "signIn": "sql",)",
    R"(      "user": "sa",)",
    R"(      "trustServerCertificate": true,)",
    R"(      "group": "West")",
    R"(    },)",
    R"(    {)",
    R"(      "server": "db2",)",
    R"(      "database": "Sales",)",
    R"(      "signIn": "managedIdentity",)",
    R"(      "clientId": "c1")",
    R"(    })",
    R"(  ],)",
    R"(  "limits": {)",
    R"(    "cpuWarningPercent": 70,)",
    R"(    "timeoutSeconds": 100000)",
    R"(  },)",
    R"(  "alerts": {)",
    R"(    "repeatMinutes": 0,)",
    R"(    "sendResolved": false,)",
    R"(    "rules": {)",
    R"(      "cpu": "critical",)",
    R"(      "waits": "warning")",
    R"(    },)",
    R"(    "channels": [)",
    R"(      {)",
    R"(        "name": "mail",)",
    R"(        "type": "email",)",
    R"(        "minimumState": "critical",)",
    R"(        "smtpServer": "smtp.local",)",
    R"(        "port": 25,)",
    R"(        "security": "none",)",
    R"(        "from": "a@b",)",
    R"(        "to": [)",
    R"(          "c@d",)",
    R"(          "e@f")",
    R"(        ])",
    R"(      },)",
    R"(      {)",
    R"(        "name": "ops",)",
    R"(        "type": "teams")",
    R"(      })",
    R"(    ])",
    R"(  })",
    R"(})",
});

TEST(ToJsonTest, CanonicalFileComesBackByteForByte) {
    const auto project = MonitorProject::Parse(kFull, u"/p/prod.monitor.json"_qs);
    const QString written = MonitorProject::ToJson(project.Name, project.Store, project.Servers, project.Collector,
                                                   project.Limits, project.Alerts);
    EXPECT_EQ(written.toStdString(), kFull.toStdString());
}

TEST(ToJsonTest, DefaultsAreLeftOut) {
    const auto project = MonitorProject::Parse(
        uR"(/* old layout */ {"servers":[{"server":"DB1","database":"MASTER","signIn":"windows","user":"x","name":"DB1"}],
            "intervalSeconds":300,"limits":{"cpuWarningPercent":80},"alerts":{"repeatMinutes":60,
            "rules":{"waits":"off","cpu":"warning"},"channels":[]},"unknown":1})"_qs,
        u"/p/x.json"_qs);
    const QString written = MonitorProject::ToJson(project.Name, project.Store, project.Servers, project.Collector,
                                                   project.Limits, project.Alerts);
    EXPECT_EQ(written, Canonical({R"({)", R"(  "name": "x",)", R"(  "servers": [)", R"(    {)",
                                  R"(      "server": "DB1",)", R"(      "signIn": "windows")", R"(    })", R"(  ])",
                                  R"(})"}));
    // Read back, the "master" of another letter case is "master".
    const auto again = MonitorProject::Parse(written, project.Path);
    EXPECT_EQ(again.Servers[0].Target.Database, u"master"_qs);
}

MonitorProject Two() {
    return MonitorProject::Parse(uR"({"servers":[{"server":"a","name":"PROD"},{"server":"b"}]})"_qs,
                                 u"/p/prod.monitor.json"_qs);
}

TEST(ChangeTest, WithoutServerFindsTrimmedNameIgnoringCase) {
    const auto project = Two().WithoutServer(u"  prod "_qs);
    ASSERT_EQ(project.Servers.size(), 1u);
    EXPECT_EQ(project.Servers[0].Name, u"b"_qs);
    EXPECT_EQ(project.Path, u"/p/prod.monitor.json"_qs);
}

TEST(ChangeTest, WithoutServerRefusals) {
    const auto expectMessage = [](const MonitorProject& project, const QString& name, const QString& message) {
        try {
            (void)project.WithoutServer(name);
            ADD_FAILURE() << "no failure";
        } catch (const health::MonitorException& e) {
            EXPECT_EQ(e.Message(), message);
        }
    };
    expectMessage(Two(), u" nope "_qs, u"prod.monitor.json has no server named nope. Its servers are PROD, b."_qs);
    expectMessage(Two().WithoutServer(u"b"_qs), u"prod"_qs,
                  u"PROD is the only server in prod.monitor.json, and a project watches at least one."_qs);
}

TEST(ChangeTest, WithServerValidatesAgainstTheOthers) {
    const auto project = Two();
    auto added = project.WithServer(MonitorProject::ServerFrom(u"Third"_qs, u"c"_qs, std::nullopt, u"sql"_qs, u"sa"_qs,
                                                               std::nullopt, false, false, u"g"_qs));
    ASSERT_EQ(added.Servers.size(), 3u);
    EXPECT_EQ(added.Servers[2].Group, u"g"_qs);
    const auto same = MonitorProject::ServerFrom(u"Other"_qs, u" A "_qs, u"MASTER"_qs, std::nullopt, std::nullopt,
                                                 std::nullopt, false, false, std::nullopt);
    try {
        (void)project.WithServer(same);
        FAIL();
    } catch (const MonitorProjectException& e) {
        EXPECT_EQ(e.Message(), u"prod.monitor.json: master on A is in the list twice."_qs);
    }
}

TEST(ChangeTest, WithStoreSetsAndClears) {
    const auto store = MonitorProject::ServerFrom(std::nullopt, u"st"_qs, u"Hist"_qs, u"windows"_qs, std::nullopt,
                                                  std::nullopt, true, true, u"ignored"_qs);
    EXPECT_EQ(store.Name, u"History store"_qs);
    EXPECT_EQ(store.Group, std::nullopt);
    const auto with = Two().WithStore(store);
    ASSERT_TRUE(with.Store);
    EXPECT_TRUE(with.Store->Target.TrustServerCertificate);
    const auto without = with.WithStore(std::nullopt);
    EXPECT_FALSE(without.Store);
    EXPECT_FALSE(MonitorProject::ToJson(without.Name, without.Store, without.Servers, without.Collector,
                                        without.Limits, without.Alerts)
                     .contains(u"\"store\""));
}

TEST(ServerFromTest, ProblemsNameTheFormField) {
    const auto problemOf = [](bool isStore, std::optional<QString> server, std::optional<QString> database) {
        try {
            (void)MonitorProject::ServerFrom(std::nullopt, server, database, std::nullopt, std::nullopt, std::nullopt,
                                             false, isStore, std::nullopt);
        } catch (const MonitorProjectException& e) {
            EXPECT_EQ(e.Line(), 0);
            return e.Message();
        }
        return QString();
    };
    EXPECT_EQ(problemOf(false, u"  "_qs, std::nullopt), u"--server: each server needs a \"server\"."_qs);
    EXPECT_EQ(problemOf(true, u"s"_qs, std::nullopt),
              u"--store-server: the store needs a \"database\" to keep the history in, such as QuillmarMonitor."_qs);
}

TEST(FileNameTest, SuffixAndDefaultName) {
    const std::pair<const char16_t*, const char16_t*> suffixes[] = {
        {u"a", u"a.monitor.json"}, {u"a.JSON", u"a.monitor.json"}, {u"a.Monitor.Json", u"a.Monitor.Json"},
        {u"a.txt", u"a.txt.monitor.json"}};
    for (const auto& [in, out] : suffixes) EXPECT_EQ(MonitorProject::WithSuffix(QString::fromUtf16(in)), QString::fromUtf16(out));
    const std::pair<const char16_t*, const char16_t*> names[] = {
        {u"/x/prod.monitor.json", u"prod"}, {u"x.json", u"x"}, {u"/x/.monitor.json", u""},
        {u"/x/Prod.MONITOR.json", u"Prod"}, {u"plain", u"plain"}};
    for (const auto& [in, out] : names) EXPECT_EQ(MonitorProject::DefaultName(QString::fromUtf16(in)), QString::fromUtf16(out));
}

class FileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString PathOf(const QString& name) const { return dir.filePath(name); }
    static QByteArray Read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void WriteBytes(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QStringList Entries() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }
};

TEST_F(FileTest, LoadOfMissingFileNamesTheFullPath) {
    const QString old = QDir::currentPath();
    QDir::setCurrent(dir.path());
    try {
        (void)RunTask(MonitorProject::LoadAsync(u"sub/../none.monitor.json"_qs, {}));
        ADD_FAILURE();
    } catch (const FileNotFoundError& e) {
        EXPECT_EQ(e.Message(), u"Project file not found: "_qs + QDir(dir.path()).filePath(u"none.monitor.json"_qs));
    }
    QDir::setCurrent(old);
}

// What stands in a project file's place is said, not taken for a missing
// file; a pipe is never waited for. A link leading to no file is missing.
TEST_F(FileTest, LoadSaysWhatStandsInTheFilesPlace) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"folder.monitor.json"_qs));
    ASSERT_EQ(::mkfifo(QFile::encodeName(PathOf(u"pipe.monitor.json"_qs)).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(PathOf(u"loop.monitor.json"_qs), PathOf(u"loop.monitor.json"_qs)));
    ASSERT_TRUE(QFile::link(PathOf(u"nowhere"_qs), PathOf(u"dangling.monitor.json"_qs)));
    const std::pair<QString, QString> notFiles[] = {
        {u"folder.monitor.json"_qs, u"it is a folder."_qs},
        {u"pipe.monitor.json"_qs, u"it is a pipe, not a file."_qs},
        {u"loop.monitor.json"_qs, u"it is a loop of links."_qs},
    };
    for (const auto& [name, what] : notFiles) {
        SCOPED_TRACE(name.toStdString());
        try {
            (void)RunTask(MonitorProject::LoadAsync(PathOf(name), {}));
            ADD_FAILURE() << "it loaded";
        } catch (const FileNotFoundError& e) {
            ADD_FAILURE() << "taken for a missing file: " << e.Message().toStdString();
        } catch (const IoError& e) {
            EXPECT_EQ(e.Message(), u"Could not read "_qs + PathOf(name) + u": "_qs + what);
        }
    }
    EXPECT_THROW(RunTask(MonitorProject::LoadAsync(PathOf(u"dangling.monitor.json"_qs), {})), FileNotFoundError);
}

TEST_F(FileTest, LoadReadsByteOrderMarksAndSaveWritesCanonicalUtf8) {
    const QString path = PathOf(u"Prod.Monitor.json"_qs);
    const QString text = u"{\"servers\":[{\"server\":\"Zürich\"}]}"_qs;
    QByteArray utf16("\xFF\xFE");
    utf16 += QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    WriteBytes(path, utf16);
    const auto project = RunTask(MonitorProject::LoadAsync(path, {}));
    EXPECT_EQ(project.Name, u"Prod"_qs);
    EXPECT_EQ(project.Servers[0].Target.Server, u"Zürich"_qs);

    EXPECT_EQ(RunTask(project.WithServer(MonitorProject::ServerFrom(std::nullopt, u"b"_qs, std::nullopt, std::nullopt,
                                                                    std::nullopt, std::nullopt, false, false,
                                                                    std::nullopt))
                          .SaveAsync({})),
              path);
    const QByteArray saved = Read(path);
    EXPECT_TRUE(saved.startsWith("{\r\n  \"name\": \"Prod\",\r\n"));
    EXPECT_TRUE(saved.contains("Zürich"));
    EXPECT_TRUE(saved.endsWith("}\r\n"));
    EXPECT_EQ(Entries(), QStringList{u"Prod.Monitor.json"_qs});

    const auto first = RunTask(MonitorProject::LoadAsync(path, {}));
    const auto second = RunTask(MonitorProject::LoadAsync(path, {}));
    EXPECT_NE(first, second);
    EXPECT_EQ(first.Servers.Items(), second.Servers.Items());
}

TEST_F(FileTest, SaveThatWouldNotParseWritesNothing) {
    const QString path = PathOf(u"p.monitor.json"_qs);
    WriteBytes(path, "old");
    WatchedServer bad;
    bad.Name = u"x"_qs;
    bad.Target = sql::SqlTarget{u"s"_qs, u"master"_qs, sql::SqlSignIn::SqlLogin, false, std::nullopt};
    bad.SignIn = MonitorSignIn::SqlLogin;
    EXPECT_THROW(RunTask(MonitorProject::SaveAsync(path, u"p"_qs, std::nullopt, SharedList<WatchedServer>({bad}), {},
                                                   {}, std::nullopt, {})),
                 MonitorProjectException);
    EXPECT_EQ(Read(path), QByteArray("old"));
    EXPECT_EQ(Entries(), QStringList{u"p.monitor.json"_qs});
}

TEST_F(FileTest, SaveCutShortByAFullDiskLeavesTheOldFileWhole) {
    const QString path = PathOf(u"p.monitor.json"_qs);
    const QByteArray old = "{\"servers\":[{\"server\":\"a\"}]}";
    WriteBytes(path, old);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    std::vector<WatchedServer> many;
    for (int i = 0; i < 200; ++i)
        many.push_back(MonitorProject::ServerFrom(u"server %1"_qs.arg(i), u"db%1"_qs.arg(i), std::nullopt, std::nullopt,
                                                  std::nullopt, std::nullopt, false, false, std::nullopt));

    // The file-size limit makes the write fail part way, as a full disk would.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool failed = false;
    try {
        RunTask(MonitorProject::SaveAsync(path, u"p"_qs, std::nullopt, SharedList<WatchedServer>(many), {}, {},
                                          std::nullopt, {}));
    } catch (const IoError&) {
        failed = true;
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(failed);
    EXPECT_EQ(Read(path), old);
    EXPECT_EQ(Entries(), QStringList{u"p.monitor.json"_qs});

    // A save that completes keeps the file's permissions.
    RunTask(MonitorProject::SaveAsync(path, u"p"_qs, std::nullopt, SharedList<WatchedServer>(many), {}, {},
                                      std::nullopt, {}));
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
}

// What a save killed before its rename left beside the project goes with the
// next save; other files there stay. A project reached through a link is
// saved into the file the link leads to, and the link stays.
TEST_F(FileTest, SaveSweepsItsLeftoversAndKeepsALink) {
    const QString real = PathOf(u"real.monitor.json"_qs);
    WriteBytes(real, R"({"servers":[{"server":"a"}]})");
    ASSERT_TRUE(QFile::link(real, PathOf(u"p.monitor.json"_qs)));
    WriteBytes(AtomicFile::TemporaryPathFor(real), "{\"serv");
    WriteBytes(real + u".backup"_qs, "mine");
    ASSERT_EQ(Entries().size(), 4);

    const auto project = RunTask(MonitorProject::LoadAsync(PathOf(u"p.monitor.json"_qs), {}));
    RunTask(project.WithServer(MonitorProject::ServerFrom(std::nullopt, u"b"_qs, std::nullopt, std::nullopt,
                                                          std::nullopt, std::nullopt, false, false, std::nullopt))
                .SaveAsync({}));
    EXPECT_EQ(Entries(), (QStringList{u"p.monitor.json"_qs, u"real.monitor.json"_qs, u"real.monitor.json.backup"_qs}));
    EXPECT_TRUE(QFileInfo(PathOf(u"p.monitor.json"_qs)).isSymLink());
    EXPECT_EQ(RunTask(MonitorProject::LoadAsync(real, {})).Servers.size(), 2u);
    EXPECT_EQ(Read(real + u".backup"_qs), QByteArray("mine"));
}

TEST_F(FileTest, SaveToAMissingFolderFails) {
    EXPECT_THROW(RunTask(Two().WithStore(std::nullopt).SaveAsync({})), IoError);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(RunTask(MonitorProject::LoadAsync(PathOf(u"x"_qs), stop.get_token())), OperationCanceledError);
}

} // namespace
} // namespace quillmar::project
