#include "desktop/desktop_settings.h"
#include "desktop/theme.h"

#include "base/errors.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <sys/stat.h>

namespace quillmar::desktop {
namespace {

using ::quillmar::test::ReadFile;
using ::quillmar::test::WriteFile;

QStringList LeftoverTemporaries(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden);
}

TEST(DesktopSettings, SavingTheDefaultsWritesEveryMemberInOrder) {
    EXPECT_EQ(DesktopJson::Write(DesktopSettings{}),
              QByteArray("{\n  \"tenantId\": null,\n  \"rulesFile\": null,\n  \"useAzureCli\": false,\n"
                         "  \"theme\": \"System\",\n  \"diagnostics\": false\n}"));
    const DesktopSettings set{QStringLiteral("contoso.onmicrosoft.com"), QStringLiteral("/x/\"q\".json"), true,
                              ThemeChoice::Dark, true};
    EXPECT_EQ(DesktopJson::Write(set),
              QByteArray("{\n  \"tenantId\": \"contoso.onmicrosoft.com\",\n  \"rulesFile\": \"/x/\\\"q\\\".json\",\n"
                         "  \"useAzureCli\": true,\n  \"theme\": \"Dark\",\n  \"diagnostics\": true\n}"));
    EXPECT_EQ(DesktopJson::Read(DesktopJson::Write(set)), set);
    // A number that names no theme is written as the number.
    EXPECT_TRUE(DesktopJson::Write({std::nullopt, std::nullopt, false, static_cast<ThemeChoice>(7), false})
                    .contains("\"theme\": 7,"));
}

struct LoadCase {
    const char* name;
    QByteArray file;
    DesktopSettings expected;
    bool damaged;
};

class SettingsLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(SettingsLoad, GivesTheSettingsOrKeepsADamagedCopy) {
    const LoadCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("desktop.json"));
    WriteFile(path, c.file);
    SettingsStore store(path);
    EXPECT_EQ(store.Current(), c.expected) << store.Current().ToString().toStdString();
    EXPECT_EQ(QFile::exists(path + QStringLiteral(".damaged")), c.damaged);
    if (c.damaged) {
        EXPECT_EQ(ReadFile(path + QStringLiteral(".damaged")), c.file);
    }
    // The file itself is left as it was.
    EXPECT_EQ(ReadFile(path), c.file);
}

const DesktopSettings kDefaults{};
DesktopSettings WithTheme(ThemeChoice theme) {
    DesktopSettings s;
    s.Theme = theme;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLoad,
    ::testing::Values(
        LoadCase{"Null", "null", kDefaults, false},
        LoadCase{"EmptyObject", "{}", kDefaults, false},
        LoadCase{"ThemeNameAnyCase", R"({"theme": "dark"})", WithTheme(ThemeChoice::Dark), false},
        LoadCase{"ThemeNumber", R"({"theme": 2})", WithTheme(ThemeChoice::Dark), false},
        LoadCase{"ThemeNumberOfNoMember", R"({"theme": 7})", WithTheme(static_cast<ThemeChoice>(7)), false},
        LoadCase{"CapitalNameSkipped", R"({"TenantId": "t1", "other": [1, {"a": 2}]})", kDefaults, false},
        LoadCase{"Everything",
                 "\xEF\xBB\xBF{\"diagnostics\": true, \"tenantId\": \"t\", \"rulesFile\": null, \"useAzureCli\": true}",
                 DesktopSettings{QStringLiteral("t"), std::nullopt, true, ThemeChoice::System, true}, false},
        LoadCase{"Utf16WithMark", QByteArray("\xFF\xFE{\0}\0", 6), kDefaults, false},
        LoadCase{"InvalidUtf8InAString", "{\"tenantId\": \"a\xFF" "b\"}",
                 DesktopSettings{QStringLiteral("a\uFFFDb"), std::nullopt}, false},
        LoadCase{"BoolAsNull", R"({"useAzureCli": null})", kDefaults, true},
        LoadCase{"BoolAsString", R"({"useAzureCli": "true"})", kDefaults, true},
        LoadCase{"DiagnosticsAsNumber", R"({"diagnostics": 1})", kDefaults, true},
        LoadCase{"TenantAsNumber", R"({"tenantId": 5})", kDefaults, true},
        LoadCase{"ThemeNull", R"({"theme": null})", kDefaults, true},
        LoadCase{"ThemeUnknownName", R"({"theme": "Blue"})", kDefaults, true},
        LoadCase{"ThemeFraction", R"({"theme": 1.5})", kDefaults, true},
        LoadCase{"TrailingComma", "{\"theme\": \"Dark\",}", kDefaults, true},
        LoadCase{"Comment", "{ // note\n}", kDefaults, true},
        LoadCase{"Empty", "", kDefaults, true},
        LoadCase{"TextAfterObject", "{} {}", kDefaults, true},
        LoadCase{"NotAnObject", "[1]", kDefaults, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsStore, NoFileGivesTheDefaultsAndMakesNoFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("desktop.json"));
    SettingsStore store(path);
    EXPECT_EQ(store.Current(), DesktopSettings{});
    EXPECT_FALSE(QFile::exists(path));
}

TEST(SettingsStore, SaveWritesMakesCurrentAndRaisesChangedEveryTime) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("new/folder/desktop.json"));
    SettingsStore store(path);
    QSignalSpy changed(&store, &SettingsStore::changed);
    const DesktopSettings settings{QStringLiteral("tenant"), std::nullopt, false, ThemeChoice::Light, false};
    store.Save(settings);
    store.Save(settings);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(store.Current(), settings);
    EXPECT_EQ(ReadFile(path), DesktopJson::Write(settings));
    EXPECT_TRUE(LeftoverTemporaries(QFileInfo(path).absolutePath()).isEmpty());
    EXPECT_EQ(SettingsStore(path).Current(), settings);
}

TEST(SettingsStore, AFailedWriteKeepsTheOldSettingsAndLeavesNoTemporaryFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("desktop.json"));
    SettingsStore store(path);
    auto& theme = Theme::Instance();
    const auto before = theme.Requested();
    theme.SetRequested(ThemeVariant::Light);
    ThemeSwitcher::Follow(theme, store);
    // A folder in the file's place makes the replacing move fail.
    ASSERT_TRUE(QDir().mkpath(path));
    QSignalSpy changed(&store, &SettingsStore::changed);
    EXPECT_THROW(store.Save(WithTheme(ThemeChoice::Dark)), IoError);
    EXPECT_EQ(store.Current(), DesktopSettings{});
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(theme.Requested(), ThemeVariant::Default);
    EXPECT_TRUE(LeftoverTemporaries(dir.path()).isEmpty());
    theme.SetRequested(before);
}

TEST(SettingsStore, AFileThatCannotBeReadFailsTheConstructor) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("desktop.json"));
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_THROW(SettingsStore{path}, IoError);
}

TEST(ThemeSwitcher, AppliesTheChoiceAtOnceAndAfterEverySave) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("desktop.json"));
    WriteFile(path, R"({"theme": "Dark"})");
    SettingsStore store(path);
    auto& theme = Theme::Instance();
    const auto before = theme.Requested();
    ThemeSwitcher::Follow(theme, store);
    EXPECT_EQ(theme.Requested(), ThemeVariant::Dark);
    EXPECT_TRUE(theme.IsDark());
    store.Save(WithTheme(ThemeChoice::Light));
    EXPECT_EQ(theme.Requested(), ThemeVariant::Light);
    store.Save(WithTheme(static_cast<ThemeChoice>(7)));
    EXPECT_EQ(theme.Requested(), ThemeVariant::Default);
    // The default variant follows the desktop's preference.
    theme.SetSystemPrefersDark(true);
    EXPECT_TRUE(theme.IsDark());
    theme.SetSystemPrefersDark(std::nullopt);
    EXPECT_FALSE(theme.IsDark());
    theme.SetRequested(before);
}

TEST(SystemColorScheme, ReadsThePortalsValues) {
    EXPECT_EQ(SystemColorScheme::PrefersDark(0), std::nullopt);
    EXPECT_EQ(SystemColorScheme::PrefersDark(1), true);
    EXPECT_EQ(SystemColorScheme::PrefersDark(2), false);
}

// A settings file far over the cap is damaged like any other that does not
// read as settings, but it is neither read whole nor held in memory, and its
// damaged copy takes no more than the read did: its first MiB.
TEST(SettingsStore, AFileFarTooLargeIsKeptAsDamagedWithoutBeingReadWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("desktop.json"));
    constexpr qint64 kSize = qint64{256} << 20;
    const QByteArray tail = "{\"theme\": \"Dark\"}";
    ::quillmar::test::WriteSparseFile(path, kSize, tail);
    const qint64 before = ::quillmar::test::BytesReadByProcess();
    if (before < 0) GTEST_SKIP() << "the system does not count the bytes a process reads";
    SettingsStore store(path);
    EXPECT_LT(::quillmar::test::BytesReadByProcess() - before, qint64{16} << 20);
    EXPECT_EQ(store.Current(), DesktopSettings{});
    const QString damaged = path + QStringLiteral(".damaged");
    EXPECT_EQ(QFileInfo(damaged).size(), qint64{1} << 20);
    EXPECT_EQ(QFileInfo(path).size(), kSize);
    EXPECT_EQ(LeftoverTemporaries(dir.path()), QStringList());
}

// What is not a file in the settings' place is never read: a pipe nobody
// writes to does not hold up the start, an endless device fills no disk.
// Each is said, the defaults are used, and no damaged copy is made.
TEST(SettingsStore, SomethingOtherThanAFileIsSaidAndNeverRead) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("desktop.json"));
    const std::pair<std::function<void()>, QString> cases[] = {
        {[&] { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
         QStringLiteral("it is a pipe, not a file.")},
        {[&] { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path)); },
         QStringLiteral("it is a device, not a file.")},
        {[&] { ASSERT_TRUE(QFile::link(path, path)); }, QStringLiteral("it is a loop of links.")},
    };
    for (const auto& [make, what] : cases) {
        SCOPED_TRACE(what.toStdString());
        make();
        std::optional<QString> error;
        std::unique_ptr<SettingsStore> store(SettingsStore::OpenOrDefaults(path, error));
        EXPECT_EQ(error, QStringLiteral("Could not read the settings in %1: %2").arg(path, what));
        EXPECT_EQ(store->Current(), DesktopSettings{});
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".damaged")));
        ASSERT_TRUE(QFile::remove(path));
    }
}

// A settings file the user keeps as a link stays a link when saved.
TEST(SettingsStore, SavingThroughALinkKeepsTheLink) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("dotfiles-desktop.json"));
    const QString path = dir.filePath(QStringLiteral("desktop.json"));
    WriteFile(target, R"({"theme": "Dark"})");
    ASSERT_TRUE(QFile::link(target, path));
    SettingsStore store(path);
    EXPECT_EQ(store.Current().Theme, ThemeChoice::Dark);
    store.Save(WithTheme(ThemeChoice::Light));
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    EXPECT_EQ(ReadFile(target), DesktopJson::Write(WithTheme(ThemeChoice::Light)));
}

TEST(StoreFile, KeepDamagedKeepsWhatWasReadAndIgnoresAFailure) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("desktop.json"));
    StoreFile::KeepDamaged(path, "{,}");
    EXPECT_EQ(ReadFile(path + QStringLiteral(".damaged")), QByteArray("{,}"));
    // A folder in the copy's place: nothing is kept, nothing is raised.
    const QString blocked = dir.filePath(QStringLiteral("blocked.json"));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral(".damaged")));
    StoreFile::KeepDamaged(blocked, "{,}");
    EXPECT_TRUE(QFileInfo(blocked + QStringLiteral(".damaged")).isDir());
}

} // namespace
} // namespace quillmar::desktop
