#pragma once

#include "desktop/command.h"
#include "desktop/desktop_settings.h"
#include "desktop/view_model_base.h"

#include <QtQml/qqmlregistration.h>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace quillmar::desktop {

// The settings window's fields over the store's current settings, saved back
// by Save.
class SettingsViewModel : public quillmar::desktop::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString tenantId READ TenantId WRITE SetTenantId NOTIFY tenantIdChanged FINAL)
    Q_PROPERTY(QString rulesFile READ RulesFile WRITE SetRulesFile NOTIFY rulesFileChanged FINAL)
    Q_PROPERTY(bool useAzureCli READ UseAzureCli WRITE SetUseAzureCli NOTIFY useAzureCliChanged FINAL)
    Q_PROPERTY(int themeIndex READ ThemeIndex WRITE SetThemeIndex NOTIFY themeIndexChanged FINAL)
    Q_PROPERTY(bool diagnostics READ Diagnostics WRITE SetDiagnostics NOTIFY diagnosticsChanged FINAL)
    Q_PROPERTY(bool showRulesFile READ ShowRulesFile CONSTANT FINAL)
    Q_PROPERTY(QStringList themeNames READ ThemeNames CONSTANT FINAL)
    Q_PROPERTY(QString logsFolder READ LogsFolderPath CONSTANT FINAL)
    QUILLMAR_COMMAND(Command, saveCommand, SaveCommand)

public:
    SettingsViewModel(SettingsStore& store, bool showRulesFile, QObject* parent = nullptr);

    const QString& TenantId() const { return tenantId_; }
    void SetTenantId(const QString& value) { SetField(tenantId_, value, &SettingsViewModel::tenantIdChanged); }
    const QString& RulesFile() const { return rulesFile_; }
    void SetRulesFile(const QString& value) { SetField(rulesFile_, value, &SettingsViewModel::rulesFileChanged); }
    bool UseAzureCli() const { return useAzureCli_; }
    void SetUseAzureCli(bool value) { SetField(useAzureCli_, value, &SettingsViewModel::useAzureCliChanged); }
    int ThemeIndex() const { return themeIndex_; }
    void SetThemeIndex(int value) { SetField(themeIndex_, value, &SettingsViewModel::themeIndexChanged); }
    bool Diagnostics() const { return diagnostics_; }
    void SetDiagnostics(bool value) { SetField(diagnostics_, value, &SettingsViewModel::diagnosticsChanged); }
    bool ShowRulesFile() const { return showRulesFile_; }
    QStringList ThemeNames() const { return {QStringLiteral("Light"), QStringLiteral("Dark"), QStringLiteral("System")}; }
    static QString LogsFolderPath();
    // The file a picker chose, as a local path; anything but a local file
    // changes nothing.
    Q_INVOKABLE void chooseRulesFile(const QUrl& file);

    // Saves the fields; a problem ends in Error and nothing is saved.
    void Save();

    static int IndexOf(ThemeChoice theme);
    static ThemeChoice ChoiceOf(int index);

signals:
    void tenantIdChanged();
    void rulesFileChanged();
    void useAzureCliChanged();
    void themeIndexChanged();
    void diagnosticsChanged();
    // After a successful save.
    void saved();

private:
    SettingsStore& store_;
    bool showRulesFile_;
    QString tenantId_;
    QString rulesFile_;
    bool useAzureCli_ = false;
    int themeIndex_ = 2;
    bool diagnostics_ = false;
};

} // namespace quillmar::desktop
