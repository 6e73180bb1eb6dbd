#pragma once

#include "assistant/assistant_service.h"
#include "desktop/command.h"
#include "desktop/view_model_base.h"

#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stop_token>

namespace quillmar::views {

// The assistant's settings window: provider, key, model, endpoint, Test and
// Save. Nothing is written until Save: Test tries what is typed (the typed
// key, else the saved one) and keeps none of it, so a mistyped key never
// replaces a working one. Forget key acts on the secret store at once. The
// key box is never filled from the store.
class AssistantSettingsViewModel : public quillmar::desktop::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QStringList providerNames READ ProviderNames CONSTANT FINAL)
    Q_PROPERTY(int providerIndex READ ProviderIndex WRITE SetProviderIndex NOTIFY providerIndexChanged FINAL)
    Q_PROPERTY(QString model READ Model WRITE SetModel NOTIFY modelChanged FINAL)
    Q_PROPERTY(QStringList models READ Models NOTIFY modelsChanged FINAL)
    Q_PROPERTY(QString modelsNote READ ModelsNote NOTIFY modelsNoteChanged FINAL)
    Q_PROPERTY(QString endpoint READ Endpoint WRITE SetEndpoint NOTIFY endpointChanged FINAL)
    Q_PROPERTY(QString key READ Key WRITE SetKey NOTIFY keyChanged FINAL)
    Q_PROPERTY(bool hasKey READ HasKey NOTIFY hasKeyChanged FINAL)
    Q_PROPERTY(QString keyNote READ KeyNote NOTIFY keyNoteChanged FINAL)
    Q_PROPERTY(QString testResult READ TestResultText NOTIFY testResultChanged FINAL)
    Q_PROPERTY(bool hasTestResult READ HasTestResult NOTIFY testResultChanged FINAL)
    Q_PROPERTY(QString file READ File CONSTANT FINAL)
    QUILLMAR_COMMAND(AsyncCommand, listModelsCommand, ListModelsCommand)
    QUILLMAR_COMMAND(AsyncCommand, testCommand, TestCommand)
    QUILLMAR_COMMAND(Command, saveCommand, SaveCommand)
    QUILLMAR_COMMAND(Command, forgetKeyCommand, ForgetKeyCommand)

public:
    explicit AssistantSettingsViewModel(std::shared_ptr<const assistant::AssistantService> service,
                                        QObject* parent = nullptr);

    static QStringList ProviderNames();
    int ProviderIndex() const { return providerIndex_; }
    void SetProviderIndex(int index);
    // The provider at ProviderIndex; Anthropic for an index outside the list.
    assistant::AssistantProvider Provider() const;
    const QString& Model() const { return model_; }
    void SetModel(const QString& model) { SetField(model_, model, &AssistantSettingsViewModel::modelChanged); }
    const QStringList& Models() const { return models_; }
    const QString& ModelsNote() const { return modelsNote_; }
    const QString& Endpoint() const { return endpoint_; }
    void SetEndpoint(const QString& endpoint) {
        SetField(endpoint_, endpoint, &AssistantSettingsViewModel::endpointChanged);
    }
    const QString& Key() const { return key_; }
    void SetKey(const QString& key) { SetField(key_, key, &AssistantSettingsViewModel::keyChanged); }
    bool HasKey() const { return hasKey_; }
    const QString& KeyNote() const { return keyNote_; }
    const std::optional<QString>& TestResult() const { return testResult_; }
    QString TestResultText() const { return testResult_.value_or(QString()); }
    bool HasTestResult() const { return testResult_.has_value(); }
    QString File() const { return service_->Store().Path(); }

    static QString DefaultModel(assistant::AssistantProvider provider);
    static QString SavedKeyNote(const QString& providerName);
    static QString MissingKeyNote(const QString& providerName);
    static QString TestWorkedText(const QString& model);

    // Saves the settings and the typed key; false with Error set when
    // something was refused. Raises `saved` after a successful save.
    bool Save();
    void ForgetKey();
    desktop::OwnedTask<void> ListModelsAsync(std::stop_token token);
    desktop::OwnedTask<void> TestAsync(std::stop_token token);

signals:
    void providerIndexChanged();
    void modelChanged();
    void modelsChanged();
    void modelsNoteChanged();
    void endpointChanged();
    void keyChanged();
    void hasKeyChanged();
    void keyNoteChanged();
    void testResultChanged();
    // After a successful Save; the window closes on it.
    void saved();

private:
    void OnProviderIndexChanged(int oldIndex);
    void RefreshKey();
    // The settings as typed, unchecked.
    assistant::AssistantSettings Typed() const;
    std::optional<QString> TypedKey() const;
    std::optional<QString> TypedEndpoint() const;
    // Neither a typed nor a saved key: Error asks for one.
    bool KeyMissing(const assistant::AssistantSettings& checked);
    void SetTestResult(std::optional<QString> result);
    void SetModels(QStringList models, QString note);

    std::shared_ptr<const assistant::AssistantService> service_;
    int providerIndex_ = 0;
    QString model_;
    QStringList models_;
    QString modelsNote_;
    QString endpoint_;
    QString key_;
    bool hasKey_ = false;
    QString keyNote_;
    std::optional<QString> testResult_;
    // The missing-key sentence last shown, which a change of provider clears.
    QString keyMissingError_;
};

} // namespace quillmar::views
