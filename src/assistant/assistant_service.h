#pragma once

#include "assistant/assistant_records.h"
#include "assistant/assistant_settings.h"
#include "assistant/providers/assistant_provider.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <stop_token>

namespace quillmar::assistant {

// The one entry point of the assistant: a question with what the user is
// looking at goes to the saved provider, and its reply comes back. Settings
// and key are read afresh for every call; nothing else is kept.
class AssistantService {
public:
    static constexpr int kMaxHistory = 20;

    // `provider` none: a provider for the saved settings is made per call.
    AssistantService(AssistantSettingsStore store, AssistantSecrets secrets,
                     std::shared_ptr<IAssistantProvider> provider = nullptr);

    const AssistantSettingsStore& Store() const { return store_; }
    const AssistantSecrets& Secrets() const { return secrets_; }

    // One question; `onText` gets the answer's pieces as they are read.
    QCoro::Task<AssistantReply> AskAsync(AssistantRequest request, TextCallback onText, std::stop_token token) const;
    // The models of `provider` at `endpoint`, with `key` or else the saved key.
    QCoro::Task<ModelList> ModelsAsync(AssistantProvider provider, std::optional<QString> endpoint,
                                       std::optional<QString> key, std::stop_token token) const;
    // A small fixed question with the saved setup.
    QCoro::Task<AssistantReply> TestAsync(std::stop_token token) const;
    // The same question with `settings` (checked here) and `key`, or the
    // saved key when `key` is blank: a setup is tried before it is saved, and
    // nothing is written.
    QCoro::Task<AssistantReply> TestAsync(AssistantSettings settings, std::optional<QString> key,
                                          std::stop_token token) const;

    // The saved settings, checked; AssistantException when there are none.
    AssistantSettings Ready() const;

    // The provider messages for a request: the last 20 items scrubbed and
    // repaired, then one user message with the CONTEXT block and pictures.
    static MessageList Messages(const AssistantRequest& request);
    static std::shared_ptr<IAssistantProvider> ProviderFor(AssistantProvider provider);

    static QString NotSetUpText();
    static QString CarryOnTask();
    static QString TestTask();

private:
    static AssistantRequest TestRequest();
    // The typed key trimmed, or the saved one; AssistantException when neither.
    QString GivenOrSavedKey(const AssistantSettings& settings, const std::optional<QString>& key) const;
    QCoro::Task<AssistantReply> AskWith(AssistantSettings settings, QString key, AssistantRequest request,
                                        TextCallback onText, std::stop_token token) const;
    std::shared_ptr<IAssistantProvider> ProviderOrFor(AssistantProvider provider) const;

    AssistantSettingsStore store_;
    AssistantSecrets secrets_;
    std::shared_ptr<IAssistantProvider> provider_;
};

} // namespace quillmar::assistant
