#pragma once

#include "assistant/assistant_service.h"
#include "core/secrets.h"
#include "fake_entra.h"
#include "local_http_server.h"
#include "qstring_printer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>

namespace quillmar::assistant {
// Test failures show the assistant's records in their text form.
template <typename T>
    requires requires(const T& v) { v.ToString(); }
void PrintTo(const T& value, std::ostream* out) {
    *out << value.ToString().toStdString();
}
} // namespace quillmar::assistant

namespace quillmar::assistant::fixtures {

using quillmar::test::MemorySecretStore;

// A service over "assistant.json" in a temporary folder and a memory secret
// store, with the providers' default addresses on a local server.
class ServiceFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
    quillmar::test::LocalHttpServer server;

    void SetUp() override {
        AssistantSettings::UseDefaultAddress(AssistantProvider::Anthropic, server.Url().adjusted(QUrl::RemovePath));
        AssistantSettings::UseDefaultAddress(AssistantProvider::OpenAI, server.Url().adjusted(QUrl::RemovePath));
    }

    QString SettingsPath() const { return dir.filePath(QStringLiteral("assistant.json")); }
    AssistantService Service(std::shared_ptr<IAssistantProvider> provider = nullptr) const {
        return AssistantService(AssistantSettingsStore(SettingsPath()), AssistantSecrets(store), std::move(provider));
    }
    // Saves the settings and the key as the settings window would.
    void SetUpProvider(AssistantProvider provider, const QString& model, const QString& key) {
        AssistantSettingsStore(SettingsPath()).Save({provider, std::nullopt, model});
        AssistantSecrets(store).Set(provider, key);
    }
};

} // namespace quillmar::assistant::fixtures
