#include "views/assistant/assistant_settings_view_model.h"

#include "base/errors.h"
#include "desktop/error_text.h"

namespace quillmar::views {

using assistant::AssistantException;
using assistant::AssistantProvider;
using assistant::AssistantSettings;

namespace {

constexpr AssistantProvider kProviders[] = {AssistantProvider::Anthropic, AssistantProvider::OpenAI};
constexpr int kProviderCount = 2;

// The sentence for a failure: the assistant's own as it stands, anything
// else shortened.
QString SentenceOf(const std::exception& failure) {
    if (const auto* refusal = dynamic_cast<const AssistantException*>(&failure)) return refusal->Message();
    return desktop::ErrorText::Short(failure);
}

std::optional<QString> NoneWhenBlank(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

} // namespace

AssistantSettingsViewModel::AssistantSettingsViewModel(std::shared_ptr<const assistant::AssistantService> service,
                                                       QObject* parent)
    : ViewModelBase(parent), service_(std::move(service)) {
    listModelsCommand_ = MakeAsyncCommand([this](std::stop_token token) { return ListModelsAsync(token); },
                                          desktop::CommandOptions().Busy().WhenIdle());
    testCommand_ = MakeAsyncCommand([this](std::stop_token token) { return TestAsync(token); },
                                    desktop::CommandOptions().Busy().WhenIdle());
    saveCommand_ = MakeCommand([this] { Save(); }, desktop::CommandOptions().WhenIdle());
    forgetKeyCommand_ = MakeCommand([this] { ForgetKey(); });

    std::optional<AssistantSettings> settings;
    try {
        settings = service_->Store().Load();
    } catch (const std::exception& e) {
        // A file that is there but cannot be read: the window opens on the
        // defaults and says why, and Save would replace the file.
        SetError(SentenceOf(e));
    }
    model_ = settings && !settings->Model.isNull() ? settings->Model : AssistantSettings::DefaultAnthropicModel();
    endpoint_ = settings ? settings->Endpoint.value_or(QString()) : QString();
    if (settings && settings->Provider == AssistantProvider::OpenAI) {
        SetProviderIndex(1);
    } else {
        RefreshKey();
    }
}

QStringList AssistantSettingsViewModel::ProviderNames() {
    QStringList names;
    for (AssistantProvider provider : kProviders) names << AssistantSettings::NameOf(provider);
    return names;
}

AssistantProvider AssistantSettingsViewModel::Provider() const {
    if (providerIndex_ < 0 || providerIndex_ >= kProviderCount) return AssistantProvider::Anthropic;
    return kProviders[providerIndex_];
}

QString AssistantSettingsViewModel::DefaultModel(AssistantProvider provider) {
    return provider == AssistantProvider::Anthropic ? AssistantSettings::DefaultAnthropicModel() : QString();
}

QString AssistantSettingsViewModel::SavedKeyNote(const QString& providerName) {
    return QStringLiteral("A ") + providerName +
           QStringLiteral(" key is saved in the system's secure store. Leave this empty to keep it.");
}

QString AssistantSettingsViewModel::MissingKeyNote(const QString& providerName) {
    return QStringLiteral("Your ") + providerName +
           QStringLiteral(" key. Save keeps it in the system's secure store; it is sent only to ") + providerName +
           QStringLiteral(", or to the endpoint below when you set one.");
}

QString AssistantSettingsViewModel::TestWorkedText(const QString& model) {
    return model + QStringLiteral(" answered. These settings and the key work; Save keeps them.");
}

void AssistantSettingsViewModel::SetProviderIndex(int index) {
    const int old = providerIndex_;
    if (!SetField(providerIndex_, index, &AssistantSettingsViewModel::providerIndexChanged)) return;
    OnProviderIndexChanged(old);
}

void AssistantSettingsViewModel::OnProviderIndexChanged(int oldIndex) {
    const QString oldDefault =
        oldIndex >= 0 && oldIndex < kProviderCount ? DefaultModel(kProviders[oldIndex]) : QString();
    // A model the user has not changed follows the provider.
    if (model_.trimmed() == oldDefault) SetModel(DefaultModel(Provider()));
    SetModels({}, QString());
    RefreshKey();
    // What the last Save or Test said of the other provider's key, or of a
    // test with it, is not so of this one: the key note says what holds now.
    if (!keyMissingError_.isEmpty() && Error() == keyMissingError_) SetError(QString());
    keyMissingError_.clear();
    SetTestResult(std::nullopt);
}

void AssistantSettingsViewModel::RefreshKey() {
    const QString name = AssistantSettings::NameOf(Provider());
    SetField(hasKey_, service_->Secrets().Has(Provider()), &AssistantSettingsViewModel::hasKeyChanged);
    SetField(keyNote_, hasKey_ ? SavedKeyNote(name) : MissingKeyNote(name), &AssistantSettingsViewModel::keyNoteChanged);
}

AssistantSettings AssistantSettingsViewModel::Typed() const { return {Provider(), TypedEndpoint(), model_}; }

std::optional<QString> AssistantSettingsViewModel::TypedKey() const { return NoneWhenBlank(key_); }

std::optional<QString> AssistantSettingsViewModel::TypedEndpoint() const { return NoneWhenBlank(endpoint_); }

void AssistantSettingsViewModel::SetTestResult(std::optional<QString> result) {
    if (testResult_ == result) return;
    testResult_ = std::move(result);
    emit testResultChanged();
}

void AssistantSettingsViewModel::SetModels(QStringList models, QString note) {
    SetField(models_, std::move(models), &AssistantSettingsViewModel::modelsChanged);
    SetField(modelsNote_, std::move(note), &AssistantSettingsViewModel::modelsNoteChanged);
}

bool AssistantSettingsViewModel::KeyMissing(const AssistantSettings& checked) {
    if (TypedKey() || hasKey_) return false;
    keyMissingError_ = QStringLiteral("Give your ") + checked.ProviderName() + QStringLiteral(" key.");
    SetError(keyMissingError_);
    return true;
}

bool AssistantSettingsViewModel::Save() {
    SetError(QString());
    try {
        const AssistantSettings checked = Typed().Checked();
        if (KeyMissing(checked)) {
            return false;
        }
        service_->Store().Save(checked);
        if (const auto key = TypedKey()) {
            // The file stays written when the key cannot be kept; the error says why.
            service_->Secrets().Set(checked.Provider, *key);
            SetKey(QString());
            RefreshKey();
        }
    } catch (const std::exception& e) {
        SetError(SentenceOf(e));
        return false;
    }
    emit saved();
    return true;
}

void AssistantSettingsViewModel::ForgetKey() {
    service_->Secrets().Remove(Provider());
    SetKey(QString());
    RefreshKey();
}

desktop::OwnedTask<void> AssistantSettingsViewModel::ListModelsAsync(std::stop_token token) {
    SetError(QString());
    const AssistantProvider provider = Provider();
    const QString name = AssistantSettings::NameOf(provider);
    try {
        // Not stopped when the window closes: the answer then goes to a view
        // model nobody shows. The view model's own end still stops it.
        const assistant::ModelList models =
            co_await service_->ModelsAsync(provider, TypedEndpoint(), TypedKey(), LifetimeToken());
        QStringList ids;
        for (const assistant::AssistantModel& model : models) ids << model.Id;
        if (model_.trimmed().isEmpty() && !ids.isEmpty()) SetModel(ids.front());
        const QString note = ids.isEmpty() ? name + QStringLiteral(" listed no models for this key.")
                                           : QString::number(ids.size()) + QStringLiteral(" models, newest first.");
        SetModels(std::move(ids), note);
    } catch (const OperationCanceledError&) {
        throw;
    } catch (const std::exception& e) {
        SetError(SentenceOf(e));
    }
    (void)token;
}

desktop::OwnedTask<void> AssistantSettingsViewModel::TestAsync(std::stop_token token) {
    SetTestResult(std::nullopt);
    SetError(QString());
    try {
        const AssistantSettings checked = Typed().Checked();
        if (KeyMissing(checked)) {
            co_return;
        }
        // What is typed is tried as it stands; nothing is saved until Save.
        const assistant::AssistantReply reply = co_await service_->TestAsync(checked, TypedKey(), LifetimeToken());
        SetTestResult(TestWorkedText(reply.Model));
    } catch (const OperationCanceledError&) {
        throw;
    } catch (const std::exception& e) {
        SetError(SentenceOf(e));
    }
    (void)token;
}

} // namespace quillmar::views

#include "moc_assistant_settings_view_model.cpp"
