#include "core/diagnostics.h"

#include "base/errors.h"

#include "child_test.h"
#include "test_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace quillmar;

namespace {

using ::quillmar::test::ModeOf;
using ::quillmar::test::ReadFile;

const DateTime kNow = DateTime::FromParts(2024, 3, 1, 10, 15, 30, 123, DateTimeKind::Utc);

// The log reads its switch at its first use in the process: clear it before
// any test runs, so that a developer's own setting changes nothing here. A
// child run gets the switch it tests.
const bool kSwitchCleared = [] {
    if (!test::IsChild()) qunsetenv(DiagnosticLog::kEnvironmentVariable);
    return true;
}();

void Touch(const QString& path, int minutesAgo) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    std::filesystem::last_write_time(QFile::encodeName(path).toStdString(),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::minutes(minutesAgo));
}

QStringList FilesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

class DiagnosticLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Each test starts with the log off, whatever ran before it.
        DiagnosticLog::TurnOff();
        DiagnosticLog::SetClock([] { return kNow; });
    }
    void TearDown() override {
        DiagnosticLog::TurnOff();
        DiagnosticLog::SetClock({});
    }
    QString Folder(const QString& name = QStringLiteral("logs")) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
};

TEST_F(DiagnosticLogTest, WritesTheHeaderAndScrubbedLinesInTheExactForm) {
    const auto path = DiagnosticLog::TurnOn(Folder());
    ASSERT_TRUE(path);
    EXPECT_TRUE(DiagnosticLog::IsOn());
    const QString expectedName = DiagnosticLog::AppName() + QStringLiteral("-") +
                                 kNow.ToLocalTime().ToString(u"yyyyMMdd-HHmmss-fff") + QStringLiteral("-") +
                                 QString::number(QCoreApplication::applicationPid()) + QStringLiteral(".log");
    EXPECT_EQ(*path, QDir(Folder()).filePath(expectedName));
    EXPECT_EQ(ModeOf(*path), 0600u);
    EXPECT_EQ(ModeOf(Folder()), 0700u);

    DiagnosticLog::Write(QStringLiteral("Sql"), QStringLiteral("Opening db with Password=hunter2; Bearer abc.def"));
    DiagnosticLog::Write(QStringLiteral("token=raw"), QString());
    DiagnosticLog::TurnOff();
    EXPECT_FALSE(DiagnosticLog::IsOn());
    DiagnosticLog::Write(QStringLiteral("Sql"), QStringLiteral("after"));

    const QByteArray bytes = ReadFile(*path);
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF")) << "no byte-order mark";
    EXPECT_FALSE(bytes.contains("hunter2"));
    QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 8) << bytes.toStdString();
    EXPECT_EQ(lines.takeLast(), QString()) << "every line ends in CR LF";
    EXPECT_EQ(lines.mid(0, 4), DiagnosticLog::Header());
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Quillmar diagnostics log for core_tests ")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^Quillmar diagnostics log for \S+ \d+\.\d+\.\d+$)"))
                    .match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^Started \d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d\d:\d\d, process \d+$)"))
                    .match(lines[1]).hasMatch()) << lines[1].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^System: .+ \(\w+\), Qt 6\.)")).match(lines[2]).hasMatch())
        << lines[2].toStdString();
    EXPECT_EQ(lines[3], QStringLiteral("Passwords, connection strings, tokens and row values are never written here. Times are UTC."));
    EXPECT_EQ(lines[4], QStringLiteral("2024-03-01 10:15:30.123Z [Sql] Opening db with Password=***; Bearer ***"));
    EXPECT_EQ(lines[5], QStringLiteral("2024-03-01 10:15:30.123Z [token=raw] ")) << "categories are not scrubbed";
    EXPECT_EQ(lines[6], QStringLiteral("2024-03-01 10:15:30.123Z [Log] Diagnostics turned off."));
}

TEST_F(DiagnosticLogTest, TurningOnTwiceKeepsTheOpenFileAndPrunesNothing) {
    const auto first = DiagnosticLog::TurnOn(Folder());
    ASSERT_TRUE(first);
    for (int i = 0; i < 12; ++i)
        Touch(QDir(Folder()).filePath(DiagnosticLog::AppName() + QStringLiteral("-old%1.log").arg(i)), 60 + i);
    EXPECT_EQ(DiagnosticLog::TurnOn(Folder(QStringLiteral("elsewhere"))), first);
    EXPECT_EQ(FilesIn(Folder()).size(), 13);
    EXPECT_FALSE(QFileInfo::exists(Folder(QStringLiteral("elsewhere"))));
}

TEST_F(DiagnosticLogTest, TurningOnKeepsTheNineNewestLogsAndNothingElseIsTouched) {
    const QString folder = Folder();
    QDir().mkpath(folder);
    const QString stem = DiagnosticLog::AppName() + QStringLiteral("-");
    for (int i = 0; i < 12; ++i) Touch(QDir(folder).filePath(stem + QStringLiteral("old%1.log").arg(i, 2, 10, QChar(u'0'))), 60 + i);
    Touch(QDir(folder).filePath(QStringLiteral("crash-") + stem + QStringLiteral("x.log")), 500);
    Touch(QDir(folder).filePath(QStringLiteral("last-crash.txt")), 500);
    Touch(QDir(folder).filePath(QStringLiteral("other-program-x.log")), 500);

    ASSERT_TRUE(DiagnosticLog::TurnOn(folder));
    const QStringList files = FilesIn(folder);
    EXPECT_EQ(files.filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(stem))).size(), 10);
    for (const char* oldest : {"old09.log", "old10.log", "old11.log"})
        EXPECT_FALSE(files.contains(stem + QLatin1String(oldest))) << oldest;
    EXPECT_TRUE(files.contains(stem + QStringLiteral("old08.log")));
    for (const char* other : {"last-crash.txt", "other-program-x.log"}) EXPECT_TRUE(files.contains(QLatin1String(other)));
    EXPECT_TRUE(files.contains(QStringLiteral("crash-") + stem + QStringLiteral("x.log")));
}

TEST_F(DiagnosticLogTest, PruneBreaksTiesByNameAndTakesANegativeKeepAsZero) {
    const QString folder = Folder();
    QDir().mkpath(folder);
    const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (const char* name : {"p-a.log", "p-b.log"}) {
        const QString path = QDir(folder).filePath(QLatin1String(name));
        Touch(path, 0);
        std::filesystem::last_write_time(QFile::encodeName(path).toStdString(), when);
    }
    QDir().mkpath(QDir(folder).filePath(QStringLiteral("p-dir.log")));
    DiagnosticLog::Prune(folder, QStringLiteral("p-"), 1);
    EXPECT_EQ(FilesIn(folder), QStringList{QStringLiteral("p-b.log")});
    DiagnosticLog::Prune(folder, QStringLiteral("p-"), -1);
    EXPECT_TRUE(FilesIn(folder).isEmpty());
    EXPECT_TRUE(QFileInfo(QDir(folder).filePath(QStringLiteral("p-dir.log"))).isDir()) << "folders are not pruned";
    EXPECT_THROW(DiagnosticLog::Prune(Folder(QStringLiteral("missing")), QStringLiteral("p-"), 1), IoError);
}

TEST_F(DiagnosticLogTest, AFolderThatCannotBeMadeLeavesTheLogOffUntilTheNextTry) {
    Touch(Folder(QStringLiteral("file")), 0);
    EXPECT_EQ(DiagnosticLog::TurnOn(Folder(QStringLiteral("file/logs"))), std::nullopt);
    EXPECT_FALSE(DiagnosticLog::IsOn());
    EXPECT_EQ(DiagnosticLog::SaveCrash(QStringLiteral("x"), Folder(QStringLiteral("file/logs"))), std::nullopt);
    EXPECT_TRUE(DiagnosticLog::TurnOn(Folder()));
    EXPECT_TRUE(DiagnosticLog::IsOn());
}

// An error whose description counts how often it was asked for.
class CountingError : public InvalidOperationError {
public:
    using InvalidOperationError::InvalidOperationError;
    QString TypeName() const override {
        ++described;
        return QStringLiteral("CountingError");
    }
    static inline std::atomic<int> described = 0;
};

TEST_F(DiagnosticLogTest, ErrorWritesThePhraseAndDescriptionOnlyWhileOn) {
    CountingError::described = 0;
    DiagnosticLog::Error(QStringLiteral("Sql"), QStringLiteral("Opening db"), CountingError(QStringLiteral("boom")));
    DiagnosticLog::Error(QStringLiteral("Sql"), QStringLiteral("Opening db"),
                         std::make_exception_ptr(CountingError(QStringLiteral("boom"))));
    EXPECT_EQ(CountingError::described, 0) << "nothing is built while the log is off";

    const auto path = DiagnosticLog::TurnOn(Folder());
    ASSERT_TRUE(path);
    DiagnosticLog::Error(QStringLiteral("Sql"), QStringLiteral("Opening db after 12 ms"),
                         InvalidOperationError(QStringLiteral("pwd=x"), std::make_exception_ptr(TimeoutError())));
    const QString text = QString::fromUtf8(ReadFile(*path));
    EXPECT_TRUE(text.endsWith(QStringLiteral(
        "[Sql] Opening db after 12 ms failed: InvalidOperationError: pwd=***\r\n  Inner: TimeoutError: The operation has timed out.\r\n")))
        << text.toStdString();
}

TEST(DiagnosticLogDescribe, ListsTheChainOutermostFirstAndScrubs) {
    const auto innermost = std::make_exception_ptr(std::runtime_error("socket closed"));
    const auto middle = std::make_exception_ptr(IoError(QStringLiteral("read failed"), innermost));
    const InvalidOperationError outer(QStringLiteral("Open failed with Password=abc"), middle);
    EXPECT_EQ(DiagnosticLog::Describe(outer),
              QStringLiteral("InvalidOperationError: Open failed with Password=***\r\n"
                             "  Inner: IoError: read failed\r\n"
                             "  Inner: std::runtime_error: socket closed"));
    EXPECT_EQ(DiagnosticLog::Describe(std::make_exception_ptr(TimeoutError())),
              QStringLiteral("TimeoutError: The operation has timed out."));
}

TEST(DiagnosticLogNames, IsAskedForAndAppName) {
    for (const QString& yes : {QStringLiteral(" Yes "), QStringLiteral("ON"), QStringLiteral("1"), QStringLiteral("tRuE")})
        EXPECT_TRUE(DiagnosticLog::IsAskedFor(yes)) << yes.toStdString();
    for (const QString& no : {QStringLiteral("2"), QStringLiteral("y"), QStringLiteral(""), QString()})
        EXPECT_FALSE(DiagnosticLog::IsAskedFor(no)) << no.toStdString();

    EXPECT_EQ(DiagnosticLog::AppNameOf(QStringLiteral("My App")), QStringLiteral("My_App"));
    EXPECT_EQ(DiagnosticLog::AppNameOf(QStringLiteral("Sql.Tool")), QStringLiteral("Sql.Tool"));
    EXPECT_EQ(DiagnosticLog::AppNameOf(QStringLiteral("quillmar-desktop")), QStringLiteral("quillmar_desktop"));
    EXPECT_EQ(DiagnosticLog::AppNameOf(QStringLiteral("Ærø٣/𝐀")), QStringLiteral("Ærø٣_𝐀"));
    EXPECT_EQ(DiagnosticLog::AppName(), QStringLiteral("core_tests"));
}

TEST_F(DiagnosticLogTest, CrashFilesAreScrubbedAndNumberedAcrossFolders) {
    ASSERT_TRUE(DiagnosticLog::TurnOn(Folder()));
    const auto first = DiagnosticLog::SaveCrash(QStringLiteral("Crashed with Password=abc"), Folder(QStringLiteral("a")));
    const auto second = DiagnosticLog::SaveCrash(QStringLiteral("again"), Folder(QStringLiteral("b")));
    ASSERT_TRUE(first && second);
    const QRegularExpression name(QStringLiteral(R"(^crash-core_tests-\d{8}-\d{6}-\d{3}-\d+-(\d+)\.log$)"));
    const auto m1 = name.match(QFileInfo(*first).fileName());
    const auto m2 = name.match(QFileInfo(*second).fileName());
    ASSERT_TRUE(m1.hasMatch() && m2.hasMatch()) << first->toStdString();
    EXPECT_EQ(m2.captured(1).toInt(), m1.captured(1).toInt() + 1);
    EXPECT_EQ(ReadFile(*first), QByteArray("Crashed with Password=***"));
    EXPECT_EQ(ModeOf(*first), 0600u);
    // Crash files never count as logs, and logs never as crash files.
    ASSERT_EQ(FilesIn(Folder()).size(), 1);
    const QString log = QString::fromUtf8(ReadFile(QDir(Folder()).filePath(FilesIn(Folder()).first())));
    EXPECT_TRUE(log.contains(QStringLiteral("[Crash] Crashed with Password=***\r\n")));
}

TEST_F(DiagnosticLogTest, FoldersThatExistAreMadeOwnerOnly) {
    const auto groupRead = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                           QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                           QFileDevice::ExeOther;
    for (const QString& name : {QStringLiteral("logs"), QStringLiteral("crashes")}) {
        ASSERT_TRUE(QDir().mkpath(Folder(name)));
        ASSERT_TRUE(QFile::setPermissions(Folder(name), groupRead));
        ASSERT_EQ(ModeOf(Folder(name)), 0755u);
    }
    ASSERT_TRUE(DiagnosticLog::TurnOn(Folder()));
    EXPECT_EQ(ModeOf(Folder()), 0700u);
    ASSERT_TRUE(DiagnosticLog::SaveCrash(QStringLiteral("x"), Folder(QStringLiteral("crashes"))));
    EXPECT_EQ(ModeOf(Folder(QStringLiteral("crashes"))), 0700u);
}

TEST_F(DiagnosticLogTest, ALinkPlantedUnderAFilesNameIsNotFollowed) {
    const QString target = dir_.filePath(QStringLiteral("target"));
    Touch(target, 0);
    ASSERT_TRUE(QDir().mkpath(Folder()));
    const QString stamp = kNow.ToLocalTime().ToString(u"yyyyMMdd-HHmmss-fff");
    const QString pid = QString::number(QCoreApplication::applicationPid());
    ASSERT_TRUE(QFile::link(target, QDir(Folder()).filePath(DiagnosticLog::AppName() + QStringLiteral("-") + stamp +
                                                             QStringLiteral("-") + pid + QStringLiteral(".log"))));
    EXPECT_EQ(DiagnosticLog::TurnOn(Folder()), std::nullopt);
    EXPECT_FALSE(DiagnosticLog::IsOn());

    // The next crash file's number is one more than the last one's.
    const auto crash = DiagnosticLog::SaveCrash(QStringLiteral("first"), Folder(QStringLiteral("crashes")));
    ASSERT_TRUE(crash);
    const QString last = QFileInfo(*crash).fileName();
    const qsizetype dash = last.lastIndexOf(u'-');
    const QString next = last.left(dash + 1) + QString::number(last.mid(dash + 1).chopped(4).toInt() + 1) +
                         QStringLiteral(".log");
    ASSERT_TRUE(QFile::link(target, QDir(Folder(QStringLiteral("crashes"))).filePath(next)));
    EXPECT_EQ(DiagnosticLog::SaveCrash(QStringLiteral("Password=abc"), Folder(QStringLiteral("crashes"))),
              std::nullopt);
    EXPECT_EQ(ReadFile(target), QByteArray());
}

TEST_F(DiagnosticLogTest, LinesFromManyThreadsStayWhole) {
    const auto path = DiagnosticLog::TurnOn(Folder());
    ASSERT_TRUE(path);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) DiagnosticLog::Write(QStringLiteral("T%1").arg(t), QStringLiteral("line %1").arg(i));
        });
    for (auto& t : threads) t.join();
    const QStringList lines = QString::fromUtf8(ReadFile(*path)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4 + 6 * 200);
    const QRegularExpression form(QStringLiteral(R"(^2024-03-01 10:15:30\.123Z \[T\d\] line \d+$)"));
    for (const QString& line : lines.mid(4)) ASSERT_TRUE(form.match(line).hasMatch()) << line.toStdString();
}

TEST_F(DiagnosticLogTest, AFailedWriteTurnsTheLogOffSilently) {
    const auto path = DiagnosticLog::TurnOn(Folder());
    ASSERT_TRUE(path);
    // Cap the size of any file this process writes, so the next line fails.
    rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit capped = old;
    capped.rlim_cur = static_cast<rlim_t>(QFileInfo(*path).size() + 10);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &capped), 0);
    DiagnosticLog::Write(QStringLiteral("Sql"), QStringLiteral("a line longer than ten bytes"));
    const bool onAfterFailure = DiagnosticLog::IsOn();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(onAfterFailure);
    DiagnosticLog::Write(QStringLiteral("Sql"), QStringLiteral("after"));
    EXPECT_FALSE(ReadFile(*path).contains("after"));
    EXPECT_TRUE(DiagnosticLog::TurnOn(Folder())) << "a later TurnOn opens a new file";
}

// The switch is read at the first use in a process, so it is tested in a
// child process started by the test below.
TEST(DiagnosticLogStart, ChildStartsFromTheEnvironment) {
    if (!test::IsChild()) GTEST_SKIP() << "runs as a child of the test below";
    EXPECT_TRUE(DiagnosticLog::IsOn());
    const auto crash = DiagnosticLog::SaveCrash(QStringLiteral("x"));
    ASSERT_TRUE(crash);
    EXPECT_TRUE(crash->endsWith(QStringLiteral("-1.log"))) << "the first crash file of a process";
    const QString logs = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Quillmar/logs");
    EXPECT_EQ(QFileInfo(*crash).path(), logs);
    EXPECT_EQ(QDir(logs).entryList({QStringLiteral("core_tests-*.log")}, QDir::Files).size(), 1);
    EXPECT_EQ(ModeOf(logs), 0700u);
    EXPECT_EQ(ModeOf(QFileInfo(logs).path()), 0700u);
}

TEST(DiagnosticLogStart, TheEnvironmentSwitchTurnsTheLogOnAtFirstUse) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    test::RunChildTest(QStringLiteral("DiagnosticLogStart.ChildStartsFromTheEnvironment"),
                       {{QStringLiteral("QUILLMAR_DIAGNOSTICS"), QStringLiteral(" Yes ")},
                        {QStringLiteral("XDG_DATA_HOME"), data.path()}});
}

} // namespace
