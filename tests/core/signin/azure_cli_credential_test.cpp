#include "core/signin/azure_cli_credential.h"

#include "run_task.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillmar;
using namespace std::chrono_literals;

namespace {

// A fake "az" on PATH: a shell script written for each test, which records
// its arguments and answers as told.
class FakeAz : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QByteArray oldPath = qgetenv("PATH");

    ~FakeAz() override { qputenv("PATH", oldPath); }

    void Install(const QByteArray& body) {
        QFile script(dir.filePath("az"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + QFile::encodeName(dir.filePath("args")) + "\"\n" + body);
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(dir.path()) + ':' + oldPath);
    }

    QStringList Arguments() {
        QFile file(dir.filePath("args"));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    AccessToken Ask(AzureCliCredential& credential, std::optional<QString> tenant = std::nullopt) {
        return test::RunTask(credential.GetTokenAsync({{"https://database.windows.net/.default"}, tenant}, {}), 30s);
    }
};

} // namespace

TEST_F(FakeAz, AsksForTheResourceAndTenantAndReadsTheAnswer) {
    Install(R"(echo '{"accessToken":"eyJ0eXAi.token","expiresOn":"2030-01-01 10:00:00.000000","expires_on":1893492000,"tenant":"t1","tokenType":"Bearer"}')");
    AzureCliCredential credential;
    const AccessToken token = Ask(credential, QString("72f988bf-86f1-41af-91ab-2d7cd011db47"));
    EXPECT_EQ(token.token, "eyJ0eXAi.token");
    EXPECT_EQ(token.expiresOn.UtcDateTime(), DateTime::FromParts(2030, 1, 1, 10, 0, 0, 0, DateTimeKind::Utc));
    EXPECT_EQ(Arguments(), (QStringList{"account", "get-access-token", "--output", "json", "--resource",
                                        "https://database.windows.net", "--tenant", "72f988bf-86f1-41af-91ab-2d7cd011db47"}));
    Ask(credential);
    EXPECT_FALSE(Arguments().contains("--tenant"));
}

TEST_F(FakeAz, ReadsTheOlderLocalTimeAnswer) {
    const AccessToken token = AzureCliCredential::ParseAnswer(R"({"accessToken":"t","expiresOn":"2030-01-01 10:00:00.500000"})");
    EXPECT_EQ(token.expiresOn.LocalDateTime().ToString(u"yyyy-MM-dd HH:mm:ss.fff"), "2030-01-01 10:00:00.500");
    for (const char* bad : {"", "not json", "{}", R"({"accessToken":""})", R"({"accessToken":"t"})",
                            R"({"accessToken":"t","expires_on":253402300800})",
                            R"({"accessToken":"t","expires_on":"179749261797492600"})"})
        EXPECT_THROW(AzureCliCredential::ParseAnswer(bad), AuthenticationFailedError) << bad;
}

TEST_F(FakeAz, ASlowAzIsCutAtTheLimit) {
    EXPECT_EQ(AzureCliCredentialOptions{}.processTimeout, 60s);
    // exec: the signal reaches the sleeping process itself.
    Install("exec sleep 30\n");
    AzureCliCredentialOptions options;
    options.processTimeout = 300ms;
    AzureCliCredential credential(options);
    QElapsedTimer watch;
    watch.start();
    try {
        Ask(credential);
        FAIL() << "no time-out";
    } catch (const AuthenticationFailedError& e) {
        EXPECT_EQ(e.Message(), AzureCliCredential::TimeoutText());
        EXPECT_TRUE(e.Inner());
    }
    EXPECT_LT(watch.elapsed(), 10000);
}

TEST_F(FakeAz, FailuresSayWhatToDo) {
    Install("echo \"ERROR: Please run 'az login' to setup account.\" >&2\nexit 1\n");
    AzureCliCredential credential;
    EXPECT_THROW(Ask(credential), CredentialUnavailableError);

    Install("echo 'ERROR: AADSTS50076: multi-factor needed' >&2\nexit 1\n");
    try {
        Ask(credential);
        FAIL() << "no failure";
    } catch (const CredentialUnavailableError&) {
        FAIL() << "not an unavailable credential";
    } catch (const AuthenticationFailedError& e) {
        EXPECT_EQ(e.Message(), "Azure CLI could not get a token: ERROR: AADSTS50076: multi-factor needed");
    }

    qputenv("PATH", QFile::encodeName(dir.filePath("empty")));
    EXPECT_THROW(Ask(credential), CredentialUnavailableError);
}

TEST_F(FakeAz, RefusesOddTenantsAndScopesBeforeRunning) {
    Install("echo '{}'\n");
    AzureCliCredential credential;
    EXPECT_THROW(Ask(credential, QString("--debug")), ArgumentError);
    EXPECT_THROW(test::RunTask(credential.GetTokenAsync({{"--query"}, std::nullopt}, {}), 5s), ArgumentError);
    EXPECT_TRUE(Arguments().isEmpty());
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(test::RunTask(credential.GetTokenAsync({{"https://x/.default"}, std::nullopt}, stop.get_token()), 5s),
                 OperationCanceledError);
}
