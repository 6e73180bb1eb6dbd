#include "monitor/health/monitor_text.h"
#include "monitor/service/monitor_service_layout.h"

#include <QString>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillmar::service {
namespace {

using health::MonitorException;

const QString kNameMessage = QStringLiteral(
    "A service's name is letters, digits and dashes, starting with a letter, up to 64, such as quillmar-monitor.");
const QString kLinuxMessage = QStringLiteral("The service's account is a Linux user name, such as ravenmere.");
const QString kMacMessage =
    QStringLiteral("On a Mac the service runs as root, which keeps its SQL login passwords in the System keychain.");

QString WindowsMessage(const QString& name) {
    return QStringLiteral("Quillmar never keeps a Windows password, so the service runs as its own account, NT SERVICE\\") +
           name + QStringLiteral(", a group managed service account such as CONTOSO\\ravenmere$, or NT AUTHORITY\\NetworkService.");
}

// The message For raises, or none when it builds a layout.
std::optional<QString> Refusal(ServicePlatform platform, const QString& name, const std::optional<QString>& account) {
    try {
        MonitorServiceLayout::For(platform, name, account, QStringLiteral("C:\\Program Files"),
                                  QStringLiteral("C:\\ProgramData"));
        return std::nullopt;
    } catch (const MonitorException& e) {
        return e.Message();
    }
}

TEST(MonitorServiceLayout, WindowsLayoutJoinsTheMachineFoldersWithoutDoubledSeparators) {
    const auto layout = MonitorServiceLayout::For(ServicePlatform::Windows, QStringLiteral("quillmar-monitor"),
                                                  std::nullopt, QStringLiteral("C:\\Program Files\\"),
                                                  QStringLiteral("D:\\Data/"));
    EXPECT_EQ(layout.ProgramFolder, u"C:\\Program Files\\Quillmar\\quillmar-monitor");
    EXPECT_EQ(layout.ProgramPath(), u"C:\\Program Files\\Quillmar\\quillmar-monitor\\quillmar.exe");
    EXPECT_EQ(layout.ConfigFolder, u"D:\\Data\\Quillmar\\quillmar-monitor");
    EXPECT_EQ(layout.LogsFolder, u"D:\\Data\\Quillmar\\quillmar-monitor\\logs");
    EXPECT_EQ(layout.LogFile(), u"D:\\Data\\Quillmar\\quillmar-monitor\\logs\\quillmar-monitor.log");
    EXPECT_EQ(layout.CredentialsFolder, u"D:\\Data\\Quillmar\\quillmar-monitor\\credentials");
    EXPECT_EQ(layout.DefinitionPath, std::nullopt);
    EXPECT_EQ(layout.Account, u"NT SERVICE\\quillmar-monitor");
    EXPECT_EQ(layout.WindowsServiceAccount(), u"NT SERVICE\\quillmar-monitor");
    EXPECT_FALSE(layout.DynamicUser());
    EXPECT_EQ(layout.Command, std::nullopt);
    EXPECT_EQ(layout.Title, u"Quillmar SQL Keldmoor");
    EXPECT_EQ(layout.Summary,
              u"Quillmar SQL Keldmoor collector: checks SQL Server and Azure SQL on a schedule and keeps the history.");
}

TEST(MonitorServiceLayout, WindowsFoldersDefaultToTheMachines) {
    qputenv("ProgramFiles", "E:\\Programs");
    qunsetenv("ProgramData");
    const auto layout = MonitorServiceLayout::For(ServicePlatform::Windows, QStringLiteral("m"));
    qunsetenv("ProgramFiles");
    EXPECT_EQ(layout.ProgramFolder, u"E:\\Programs\\Quillmar\\m");
    EXPECT_EQ(layout.ConfigFolder, u"C:\\ProgramData\\Quillmar\\m");
}

TEST(MonitorServiceLayout, LinuxLayoutWithoutAccountUsesADynamicUser) {
    const auto layout = MonitorServiceLayout::For(ServicePlatform::Linux, QStringLiteral("quillmar-monitor"), u" "_qs);
    EXPECT_EQ(layout.ProgramFolder, u"/opt/quillmar/quillmar-monitor");
    EXPECT_EQ(layout.ProgramPath(), u"/opt/quillmar/quillmar-monitor/quillmar");
    EXPECT_EQ(layout.ConfigFolder, u"/etc/quillmar/quillmar-monitor");
    EXPECT_EQ(layout.CredentialsFolder, u"/etc/quillmar/quillmar-monitor/credentials");
    EXPECT_EQ(layout.LogsFolder, u"");
    EXPECT_EQ(layout.LogFile(), u"");
    EXPECT_EQ(layout.DefinitionPath, u"/etc/systemd/system/quillmar-monitor.service");
    EXPECT_EQ(layout.Account, u"quillmar-monitor");
    EXPECT_TRUE(layout.DynamicUser());

    const auto named = MonitorServiceLayout::For(ServicePlatform::Linux, QStringLiteral("quillmar-monitor"),
                                                 QStringLiteral(" ravenmere "));
    EXPECT_EQ(named.Account, u"ravenmere");
    EXPECT_FALSE(named.DynamicUser());
}

TEST(MonitorServiceLayout, MacLayoutRunsAsRootUnderTheLaunchdLabel) {
    const auto layout = MonitorServiceLayout::For(ServicePlatform::Mac, QStringLiteral("quillmar-monitor"));
    const QString folder = QStringLiteral("/Library/Application Support/Quillmar/quillmar-monitor");
    EXPECT_EQ(layout.ProgramFolder, folder);
    EXPECT_EQ(layout.ConfigFolder, folder);
    EXPECT_EQ(layout.CredentialsFolder, folder);
    EXPECT_EQ(layout.ProgramPath(), folder + QStringLiteral("/quillmar"));
    EXPECT_EQ(layout.LogsFolder, u"/Library/Logs/Quillmar");
    EXPECT_EQ(layout.LogFile(), u"/Library/Logs/Quillmar/quillmar-monitor.log");
    ASSERT_TRUE(layout.Label().endsWith(u".quillmar-monitor"));
    EXPECT_GT(layout.Label().size(), QStringLiteral(".quillmar-monitor").size());
    EXPECT_EQ(layout.DefinitionPath, QStringLiteral("/Library/LaunchDaemons/") + layout.Label() + QStringLiteral(".plist"));
    EXPECT_EQ(layout.Account, u"root");
    EXPECT_FALSE(layout.DynamicUser());
    EXPECT_EQ(layout.WindowsServiceAccount(), u"NT SERVICE\\quillmar-monitor");
}

TEST(MonitorServiceLayout, NamesAreLettersDigitsAndDashesUpTo64) {
    const QString name64 = u'a' + QString(63, u'9');
    struct Case {
        QString name;
        bool valid;
    };
    const Case cases[] = {
        {QStringLiteral("quillmar-monitor"), true},
        {QStringLiteral("Q"), true},
        {name64, true},
        {name64 + u'x', false},
        {QStringLiteral("1monitor"), false},
        {QStringLiteral("-monitor"), false},
        {QStringLiteral("quillmar_monitor"), false},
        {QStringLiteral("quillmar monitor"), false},
        {QStringLiteral(" monitor"), false},
        {QStringLiteral("monitor\n"), false},
        {QStringLiteral("monitor\r\n"), false},
        {QStringLiteral("mönitor"), false},
        {QString(), false},
        {QStringLiteral("   "), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        if (c.valid) {
            EXPECT_NO_THROW(MonitorServiceLayout::CheckName(c.name));
        } else {
            EXPECT_EQ(Refusal(ServicePlatform::Linux, c.name, std::nullopt), kNameMessage);
            EXPECT_EQ(Refusal(ServicePlatform::Windows, c.name, std::nullopt), kNameMessage);
        }
    }
    // The name is judged before the account.
    EXPECT_EQ(Refusal(ServicePlatform::Mac, QStringLiteral("1x"), QStringLiteral("admin")), kNameMessage);
}

TEST(MonitorServiceLayout, AccountsEachPlatformCanCarry) {
    const QString name = QStringLiteral("quillmar-monitor");
    struct Case {
        ServicePlatform platform;
        std::optional<QString> account;
        std::optional<QString> layoutAccount; // none: refused with the platform's message
    };
    const QString user32 = u'r' + QString(31, u'x');
    const Case cases[] = {
        {ServicePlatform::Windows, QStringLiteral("CONTOSO\\ravenmere$"), QStringLiteral("CONTOSO\\ravenmere$")},
        {ServicePlatform::Windows, QStringLiteral("nt service\\QUILLMAR-MONITOR"),
         QStringLiteral("nt service\\QUILLMAR-MONITOR")},
        {ServicePlatform::Windows, QStringLiteral(" nt authority\\networkservice "),
         QStringLiteral("nt authority\\networkservice")},
        {ServicePlatform::Windows, QStringLiteral("localsystem"), QStringLiteral("localsystem")},
        {ServicePlatform::Windows, QStringLiteral("NT AUTHORITY\\SYSTEM"), QStringLiteral("NT AUTHORITY\\SYSTEM")},
        {ServicePlatform::Windows, QStringLiteral("NT AUTHORITY\\LocalService"),
         QStringLiteral("NT AUTHORITY\\LocalService")},
        {ServicePlatform::Windows, QStringLiteral("CONTOSO\\ravenmere"), std::nullopt},
        {ServicePlatform::Windows, QStringLiteral("NT SERVICE\\other"), std::nullopt},
        {ServicePlatform::Windows, QStringLiteral(""), QStringLiteral("NT SERVICE\\quillmar-monitor")},
        {ServicePlatform::Linux, QStringLiteral("ravenmere"), QStringLiteral("ravenmere")},
        {ServicePlatform::Linux, QStringLiteral("_svc-1"), QStringLiteral("_svc-1")},
        {ServicePlatform::Linux, user32, user32},
        {ServicePlatform::Linux, user32 + u'x', std::nullopt},
        {ServicePlatform::Linux, QStringLiteral("Ravenmere"), std::nullopt},
        {ServicePlatform::Linux, QStringLiteral("1raven"), std::nullopt},
        {ServicePlatform::Linux, QStringLiteral("raven\nmere"), std::nullopt},
        {ServicePlatform::Mac, QStringLiteral("root"), QStringLiteral("root")},
        {ServicePlatform::Mac, QStringLiteral(" root\t"), QStringLiteral("root")},
        {ServicePlatform::Mac, std::nullopt, QStringLiteral("root")},
        {ServicePlatform::Mac, QStringLiteral("Root"), std::nullopt},
        {ServicePlatform::Mac, QStringLiteral("ravenmere"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account.value_or(QStringLiteral("<none>")).toStdString() + " on " +
                     std::to_string(static_cast<int>(c.platform)));
        if (c.layoutAccount) {
            const auto layout = MonitorServiceLayout::For(c.platform, name, c.account, QStringLiteral("C:\\P"),
                                                          QStringLiteral("C:\\D"));
            EXPECT_EQ(layout.Account, *c.layoutAccount);
        } else {
            const QString expected = c.platform == ServicePlatform::Windows ? WindowsMessage(name)
                                     : c.platform == ServicePlatform::Linux ? kLinuxMessage
                                                                            : kMacMessage;
            EXPECT_EQ(Refusal(c.platform, name, c.account), expected);
        }
    }
}

TEST(MonitorServiceLayout, JoinTrimsSeparatorsBetweenParts) {
    struct Case {
        ServicePlatform platform;
        std::initializer_list<QStringView> parts;
        QStringView joined;
    };
    const Case cases[] = {
        {ServicePlatform::Windows, {u"C:\\A\\", u"\\B/", u"c"}, u"C:\\A\\B\\c"},
        {ServicePlatform::Windows, {u"\\\\server\\share", u"x"}, u"\\\\server\\share\\x"},
        {ServicePlatform::Linux, {u"/opt/", u"/q/", u"x"}, u"/opt/q/x"},
        {ServicePlatform::Mac, {u"/", u"Library"}, u"/Library"},
        {ServicePlatform::Linux, {u"relative", u"x"}, u"relative/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(MonitorServiceLayout::Join(c.platform, c.parts), c.joined);
}

TEST(MonitorServiceLayout, EqualityAndTextFormCoverEveryMember) {
    const auto a = MonitorServiceLayout::For(ServicePlatform::Linux, QStringLiteral("svc"));
    auto b = a;
    EXPECT_EQ(a, b);
    b.Command = ServiceCommand{QStringLiteral("/opt/quillmar/svc/quillmar"), {QStringLiteral("run")}};
    EXPECT_NE(a, b);
    const QString text = a.ToString();
    EXPECT_TRUE(text.startsWith(u"MonitorServiceLayout { Platform = Linux, Name = svc, ProgramFolder = /opt/quillmar/svc,"))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("ProgramPath = /opt/quillmar/svc/quillmar, Label = ") + a.Label() +
                              QStringLiteral(", LogFile = , DynamicUser = True, WindowsServiceAccount = NT SERVICE\\svc }")))
        << text.toStdString();
}

} // namespace
} // namespace quillmar::service
