#include "assistant/assistant_service.h"

#include "assistant/assistant_images.h"
#include "assistant/assistant_prompt.h"
#include "assistant/providers/anthropic_provider.h"
#include "assistant/providers/openai_provider.h"
#include "core/http_client.h"
#include "core/scrub.h"

#include <deque>

namespace quillmar::assistant {

namespace {

// Network failures and the client's own time-out become sentences; a
// cancellation the caller asked for and every other failure pass unchanged.
template <typename T>
QCoro::Task<T> Translated(QCoro::Task<T> call, AssistantSettings settings, std::stop_token token) {
    try {
        co_return co_await std::move(call);
    } catch (const HttpRequestError& e) {
        throw AssistantException(QStringLiteral("Could not reach ") + settings.ProviderName() + QStringLiteral(" at ") +
                                     settings.EndpointOrDefault() + QStringLiteral(": ") +
                                     SecretScrubber::Scrub(e.Message()),
                                 std::current_exception());
    } catch (const TimeoutError&) {
        throw AssistantException(settings.ProviderName() + QStringLiteral(" took too long to answer."),
                                 std::current_exception());
    } catch (const OperationCanceledError&) {
        if (token.stop_requested()) throw;
        throw AssistantException(settings.ProviderName() + QStringLiteral(" took too long to answer."),
                                 std::current_exception());
    }
}

QString KeyMissingText(const AssistantSettings& settings, bool listing) {
    return QStringLiteral("The ") + settings.ProviderName() +
           (listing ? QStringLiteral(" key is not saved. Give it, or save it in the assistant's settings.")
                    : QStringLiteral(" key is not saved. Save it in the assistant's settings."));
}

} // namespace

AssistantService::AssistantService(AssistantSettingsStore store, AssistantSecrets secrets,
                                   std::shared_ptr<IAssistantProvider> provider)
    : store_(std::move(store)), secrets_(std::move(secrets)), provider_(std::move(provider)) {}

QString AssistantService::NotSetUpText() {
    return QStringLiteral(
        "The assistant is not set up. Pick a provider and a model, and save its key, in the assistant's settings.");
}

QString AssistantService::CarryOnTask() { return QStringLiteral("Carry on with the results of the actions above."); }

QString AssistantService::TestTask() { return QStringLiteral("Reply with the single word OK."); }

AssistantSettings AssistantService::Ready() const {
    const auto settings = store_.Load();
    if (!settings) throw AssistantException(NotSetUpText());
    return settings->Checked();
}

std::shared_ptr<IAssistantProvider> AssistantService::ProviderFor(AssistantProvider provider) {
    if (provider == AssistantProvider::OpenAI) return std::make_shared<OpenAIProvider>();
    return std::make_shared<AnthropicProvider>();
}

std::shared_ptr<IAssistantProvider> AssistantService::ProviderOrFor(AssistantProvider provider) const {
    return provider_ ? provider_ : ProviderFor(provider);
}

MessageList AssistantService::Messages(const AssistantRequest& request) {
    const auto& history = request.History.Items();
    const std::size_t first = history.size() > kMaxHistory ? history.size() - kMaxHistory : 0;
    std::deque<AssistantMessage> messages;
    for (std::size_t i = first; i < history.size(); ++i) {
        const AssistantMessage& item = history[i];
        const bool textRole = item.Role == AssistantRole::User || item.Role == AssistantRole::Assistant;
        if (textRole && IsBlank(item.Text)) continue;
        AssistantMessage copy = item;
        copy.Text = SecretScrubber::Scrub(item.Text);
        if (item.Arguments) copy.Arguments = SecretScrubber::Scrub(*item.Arguments);
        copy.Images.reset();
        messages.push_back(std::move(copy));
    }
    while (!messages.empty() && messages.front().Role != AssistantRole::User) messages.pop_front();
    while (messages.size() >= 2 && messages[1].Role == AssistantRole::Result) messages.erase(messages.begin() + 1);
    if (!messages.empty() && messages.back().Role == AssistantRole::User) messages.pop_back();
    while (!messages.empty() && messages.back().Role == AssistantRole::Call) messages.pop_back();

    QString task = request.Task;
    if (IsBlank(task) && !messages.empty() && messages.back().Role == AssistantRole::Result) task = CarryOnTask();

    AssistantImages::Check(request.Images);

    AssistantMessage question;
    question.Role = AssistantRole::User;
    question.Text = AssistantPrompt::ContextBlock(request.Context, task);
    if (request.Images && !request.Images->empty()) question.Images = request.Images;
    messages.push_back(std::move(question));
    return MessageList(messages.begin(), messages.end());
}

QCoro::Task<AssistantReply> AssistantService::AskAsync(AssistantRequest request, TextCallback onText,
                                                       std::stop_token token) const {
    // Everything before the provider runs first, so its refusals are never
    // taken for network failures.
    const AssistantSettings settings = Ready();
    const auto key = secrets_.Get(settings.Provider);
    if (!key) throw AssistantException(KeyMissingText(settings, false));
    co_return co_await AskWith(settings, *key, std::move(request), std::move(onText), token);
}

QCoro::Task<AssistantReply> AssistantService::AskWith(AssistantSettings settings, QString key,
                                                      AssistantRequest request, TextCallback onText,
                                                      std::stop_token token) const {
    const MessageList messages = Messages(request);
    const std::shared_ptr<IAssistantProvider> provider = ProviderOrFor(settings.Provider);
    co_return co_await Translated(provider->AskAsync(settings, key, AssistantPrompt::SystemPrompt(), messages,
                                                     request.Actions.value_or(ActionList()), std::move(onText), token),
                                  settings, token);
}

QString AssistantService::GivenOrSavedKey(const AssistantSettings& settings,
                                          const std::optional<QString>& key) const {
    if (!IsBlank(key)) return key->trimmed();
    const auto saved = secrets_.Get(settings.Provider);
    if (!saved) throw AssistantException(KeyMissingText(settings, true));
    return *saved;
}

QCoro::Task<ModelList> AssistantService::ModelsAsync(AssistantProvider provider, std::optional<QString> endpoint,
                                                     std::optional<QString> key, std::stop_token token) const {
    const AssistantSettings settings = AssistantSettings{provider, endpoint, QStringLiteral("list")}.Checked();
    const QString useKey = GivenOrSavedKey(settings, key);
    const std::shared_ptr<IAssistantProvider> worker = ProviderOrFor(provider);
    co_return co_await Translated(worker->ListModelsAsync(settings, useKey, token), settings, token);
}

AssistantRequest AssistantService::TestRequest() {
    AssistantRequest request;
    request.Context.Tool = QStringLiteral("Quillmar");
    request.Task = TestTask();
    return request;
}

QCoro::Task<AssistantReply> AssistantService::TestAsync(std::stop_token token) const {
    co_return co_await AskAsync(TestRequest(), nullptr, token);
}

QCoro::Task<AssistantReply> AssistantService::TestAsync(AssistantSettings settings, std::optional<QString> key,
                                                        std::stop_token token) const {
    const AssistantSettings checked = settings.Checked();
    const QString useKey = GivenOrSavedKey(checked, key);
    co_return co_await AskWith(checked, useKey, TestRequest(), nullptr, token);
}

} // namespace quillmar::assistant
