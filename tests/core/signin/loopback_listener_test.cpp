#include "core/signin/loopback_listener.h"

#include "core/signin/token_credential.h"
#include "run_task.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace quillmar;
using namespace std::chrono_literals;

namespace {

// One GET to the listener; gives the status (0 when nothing answered).
int Get(quint16 port, const QString& target) {
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(target))));
    test::WaitUntil([&] { return reply->isFinished(); }, 5s);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    delete reply;
    return status;
}

QCoro::Task<void> WaitInto(LoopbackListener* listener, std::optional<RedirectAnswer>* answer) {
    *answer = co_await listener->WaitAsync(std::chrono::seconds(10), {});
}

} // namespace

TEST(LoopbackListener, TakesOnlyTheExpectedPathAndStateThenStops) {
    LoopbackListener listener(QStringLiteral("/"), QStringLiteral("s3cret-state"));
    EXPECT_EQ(listener.RedirectUri(), QUrl(QStringLiteral("http://localhost:%1/").arg(listener.Port())));
    const quint16 port = listener.Port();
    std::optional<RedirectAnswer> answer;
    auto waiting = WaitInto(&listener, &answer);

    EXPECT_EQ(Get(port, "/favicon.ico"), 404);
    EXPECT_EQ(Get(port, "/?code=abc"), 400);                        // no state
    EXPECT_EQ(Get(port, "/?code=abc&state=s3cret-statX"), 400);     // wrong state
    EXPECT_EQ(Get(port, "/other?code=abc&state=s3cret-state"), 404); // wrong path
    EXPECT_EQ(Get(port, "/?state=s3cret-state"), 400);              // neither code nor error
    EXPECT_FALSE(answer);
    EXPECT_TRUE(listener.IsListening());

    EXPECT_EQ(Get(port, "/?code=the%2Bcode&state=s3cret-state&session_state=x"), 200);
    ASSERT_TRUE(test::WaitUntil([&] { return answer.has_value(); }, 5s));
    EXPECT_EQ(answer->code, "the+code");
    EXPECT_TRUE(answer->error.isEmpty());
    // One answer only: the port is closed afterwards.
    EXPECT_FALSE(listener.IsListening());
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(probe.waitForConnected(1000));
}

TEST(LoopbackListener, ListensOnIpv4LoopbackOnly) {
    LoopbackListener listener(QStringLiteral("/"), QStringLiteral("x"));
    for (const QHostAddress& other : {QHostAddress(QHostAddress::LocalHostIPv6)}) {
        QTcpSocket probe;
        probe.connectToHost(other, listener.Port());
        EXPECT_FALSE(probe.waitForConnected(1000));
    }
}

TEST(LoopbackListener, GivesTheAuthoritysRefusalAndTimesOut) {
    {
        LoopbackListener listener(QStringLiteral("/"), QStringLiteral("st"));
        std::optional<RedirectAnswer> answer;
        auto waiting = WaitInto(&listener, &answer);
        EXPECT_EQ(Get(listener.Port(), "/?error=access_denied&error_description=User+said+no&state=st"), 200);
        ASSERT_TRUE(test::WaitUntil([&] { return answer.has_value(); }, 5s));
        EXPECT_EQ(answer->error, "access_denied");
        EXPECT_EQ(answer->errorDescription, "User said no");
    }
    LoopbackListener listener(QStringLiteral("/"), QStringLiteral("st"));
    try {
        test::RunTask(listener.WaitAsync(100ms, {}), 5s);
        FAIL() << "no time-out";
    } catch (const AuthenticationFailedError& e) {
        EXPECT_EQ(e.Message(), "The sign-in in the browser did not finish in time.");
    }
    EXPECT_FALSE(listener.IsListening());

    LoopbackListener canceled(QStringLiteral("/"), QStringLiteral("st"));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(test::RunTask(canceled.WaitAsync(10s, stop.get_token()), 5s), OperationCanceledError);
}
