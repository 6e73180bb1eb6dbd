#include "desktop/settings_view_model.h"

#include "base/errors.h"
#include "desktop/crash_handler.h"

#include <QFileInfo>

namespace quillmar::desktop {

SettingsViewModel::SettingsViewModel(SettingsStore& store, bool showRulesFile, QObject* parent)
    : ViewModelBase(parent), store_(store), showRulesFile_(showRulesFile) {
    const DesktopSettings& current = store.Current();
    tenantId_ = current.TenantId.value_or(QString());
    rulesFile_ = current.RulesFile.value_or(QString());
    useAzureCli_ = current.UseAzureCli;
    themeIndex_ = IndexOf(current.Theme);
    diagnostics_ = current.Diagnostics;
    saveCommand_ = MakeCommand([this] { Save(); });
}

void SettingsViewModel::chooseRulesFile(const QUrl& file) {
    if (file.isLocalFile()) SetRulesFile(file.toLocalFile());
}

QString SettingsViewModel::LogsFolderPath() {
    return LogsFolder::Path();
}

int SettingsViewModel::IndexOf(ThemeChoice theme) {
    switch (theme) {
    case ThemeChoice::Light: return 0;
    case ThemeChoice::Dark: return 1;
    case ThemeChoice::System: return 2;
    }
    return -1;
}

ThemeChoice SettingsViewModel::ChoiceOf(int index) {
    switch (index) {
    case 0: return ThemeChoice::Light;
    case 1: return ThemeChoice::Dark;
    default: return ThemeChoice::System;
    }
}

void SettingsViewModel::Save() {
    const QString rules = rulesFile_.trimmed();
    if (showRulesFile_ && !rules.isEmpty() && !QFileInfo(rules).isFile()) {
        SetError(QStringLiteral("Rules file not found: ") + rules);
        return;
    }
    const QString tenant = tenantId_.trimmed();
    DesktopSettings settings;
    settings.TenantId = tenant.isEmpty() ? std::nullopt : std::optional<QString>(tenant);
    settings.RulesFile = rules.isEmpty() ? std::nullopt : std::optional<QString>(rules);
    settings.UseAzureCli = useAzureCli_;
    settings.Theme = ChoiceOf(themeIndex_);
    settings.Diagnostics = diagnostics_;
    try {
        store_.Save(settings);
    } catch (const IoError& e) {
        SetError(QStringLiteral("Could not save the settings: ") + e.Message());
        return;
    } catch (const AccessDeniedError& e) {
        SetError(QStringLiteral("Could not save the settings: ") + e.Message());
        return;
    }
    emit saved();
}

} // namespace quillmar::desktop

#include "moc_settings_view_model.cpp"
