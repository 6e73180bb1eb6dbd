#include "assistant/assistant_settings.h"

#include <QTcpServer>
#include <gtest/gtest.h>

namespace {

// Until a test points them at its own server, the providers' default
// addresses lead to a loopback port that nobody listens on, so no test can
// reach a provider on the internet.
class LocalDefaults : public ::testing::Environment {
public:
    void SetUp() override {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        const QUrl refused(QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()));
        probe.close();
        for (auto provider : {quillmar::assistant::AssistantProvider::Anthropic, quillmar::assistant::AssistantProvider::OpenAI})
            quillmar::assistant::AssistantSettings::UseDefaultAddress(provider, refused);
    }
};

[[maybe_unused]] ::testing::Environment* const kLocalDefaults = ::testing::AddGlobalTestEnvironment(new LocalDefaults);

} // namespace
