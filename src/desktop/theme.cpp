#include "desktop/theme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

#include <utility>
#include <QQmlEngine>

namespace quillmar::desktop {

namespace {
constexpr auto kPortalService = "org.freedesktop.portal.Desktop";
constexpr auto kPortalPath = "/org/freedesktop/portal/desktop";
constexpr auto kPortalSettings = "org.freedesktop.portal.Settings";
constexpr auto kAppearance = "org.freedesktop.appearance";
constexpr auto kColorScheme = "color-scheme";

// A portal answer nests the value in one or two variants.
QVariant Unwrap(QVariant value) {
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}
} // namespace

Theme& Theme::Instance() {
    static Theme* theme = new Theme();
    return *theme;
}

Theme* Theme::create(QQmlEngine*, QJSEngine*) {
    QQmlEngine::setObjectOwnership(&Instance(), QQmlEngine::CppOwnership);
    return &Instance();
}

ThemeVariant Theme::ToVariant(ThemeChoice theme) {
    switch (theme) {
    case ThemeChoice::Light: return ThemeVariant::Light;
    case ThemeChoice::Dark: return ThemeVariant::Dark;
    default: return ThemeVariant::Default;
    }
}

void Theme::Update(ThemeVariant requested, std::optional<bool> systemDark) {
    const bool before = IsDark();
    const bool requestChanged = requested != requested_;
    requested_ = requested;
    systemDark_ = systemDark;
    if (before != IsDark() || requestChanged) {
        // Qt's own dialogs (the file picker) draw with the application's
        // palette, not the style's theme: it follows the variant too.
        if (before != IsDark() && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
            QGuiApplication::setPalette(Palette());
        emit changed();
    }
}

QPalette Theme::Palette() const {
    const QColor ground = Background();
    const QColor text = Foreground();
    const QColor chrome = ChromeMediumLow();
    // The muted colour drawn on the ground, as the palette takes opaque colours.
    const QColor muted = BaseMedium();
    const double a = muted.alphaF();
    const QColor placeholder = QColor::fromRgbF(static_cast<float>(muted.redF() * a + ground.redF() * (1 - a)),
                                                static_cast<float>(muted.greenF() * a + ground.greenF() * (1 - a)),
                                                static_cast<float>(muted.blueF() * a + ground.blueF() * (1 - a)));
    const QColor shadow = IsDark() ? QColor(0, 0, 0) : QColor(0x80, 0x80, 0x80);
    const std::pair<QPalette::ColorRole, QColor> roles[] = {
        {QPalette::Window, ground},         {QPalette::WindowText, text},     {QPalette::Base, ground},
        {QPalette::AlternateBase, chrome},  {QPalette::Text, text},           {QPalette::BrightText, text},
        {QPalette::Button, chrome},         {QPalette::ButtonText, text},     {QPalette::Light, chrome},
        {QPalette::Midlight, chrome},       {QPalette::Mid, placeholder},     {QPalette::Dark, placeholder},
        {QPalette::Shadow, shadow},         {QPalette::Highlight, Selection()}, {QPalette::HighlightedText, text},
        {QPalette::ToolTipBase, chrome},    {QPalette::ToolTipText, text},    {QPalette::PlaceholderText, placeholder},
        {QPalette::Link, Link()},           {QPalette::LinkVisited, Link()},
    };
    QPalette palette;
    for (const auto& [role, colour] : roles) palette.setColor(role, colour);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, placeholder);
    return palette;
}

void Theme::SetRequested(ThemeVariant variant) {
    Update(variant, systemDark_);
}

void Theme::SetSystemPrefersDark(std::optional<bool> dark) {
    Update(requested_, dark);
}

bool Theme::IsDark() const {
    switch (requested_) {
    case ThemeVariant::Light: return false;
    case ThemeVariant::Dark: return true;
    case ThemeVariant::Default: return systemDark_.value_or(false);
    }
    return false;
}

QColor Theme::Background() const { return IsDark() ? QColor(0x1F, 0x1F, 0x1F) : QColor(0xFF, 0xFF, 0xFF); }
QColor Theme::Foreground() const { return IsDark() ? QColor(0xFF, 0xFF, 0xFF) : QColor(0x00, 0x00, 0x00); }
QColor Theme::ChromeMediumLow() const { return IsDark() ? QColor(0x2B, 0x2B, 0x2B) : QColor(0xF2, 0xF2, 0xF2); }
QColor Theme::BaseLow() const { return IsDark() ? QColor(255, 255, 255, 0x33) : QColor(0, 0, 0, 0x33); }
QColor Theme::BaseMedium() const { return IsDark() ? QColor(255, 255, 255, 0x99) : QColor(0, 0, 0, 0x99); }
QColor Theme::ErrorText() const { return IsDark() ? QColor(0xFF, 0xF0, 0x00) : QColor(0xC5, 0x05, 0x00); }
// A shade darker than the toolkit's blue, so both the light theme's black
// and the dark theme's white text on an accent button reach 4.5:1.
QColor Theme::Accent() const { return QColor(0x00, 0x77, 0xD5); }
QColor Theme::Link() const { return IsDark() ? QColor(0x4C, 0xA6, 0xF0) : Accent(); }
QColor Theme::Costly() const { return IsDark() ? QColor(0xFF, 0x70, 0x70) : QColor(0xC4, 0x2B, 0x2B); }
QColor Theme::Selection() const { return IsDark() ? QColor(0x16, 0x39, 0x56) : QColor(0xCC, 0xE4, 0xF7); }

// The tags' colours are the style sheet's (QuillmarStyles::TagLookOf).
std::vector<Theme::TextRole> Theme::TextRoles() const {
    const QColor white(0xFF, 0xFF, 0xFF);
    const QColor black(0x00, 0x00, 0x00);
    // What the toolkit's style writes on an accent button and in tool tips.
    const QColor onAccent = IsDark() ? white : black;
    QColor hash = Foreground();
    hash.setAlphaF(0.7);
    std::vector<TextRole> roles{
        {QStringLiteral("text"), Foreground(), Background()},
        {QStringLiteral("text on chrome (header, status bar, hovered row, tool tip, code)"), Foreground(), ChromeMediumLow()},
        {QStringLiteral("text on a selected row"), Foreground(), Selection()},
        {QStringLiteral("muted text and column titles"), BaseMedium(), Background()},
        {QStringLiteral("muted text on chrome"), BaseMedium(), ChromeMediumLow()},
        {QStringLiteral("muted text on a selected row"), BaseMedium(), Selection()},
        {QStringLiteral("unselected tab"), BaseMedium(), Background()},
        {QStringLiteral("error text"), ErrorText(), Background()},
        {QStringLiteral("error text on chrome"), ErrorText(), ChromeMediumLow()},
        {QStringLiteral("error text on a selected row"), ErrorText(), Selection()},
        {QStringLiteral("link"), Link(), Background()},
        {QStringLiteral("accent button"), onAccent, Accent()},
        {QStringLiteral("query hash"), hash, Background()},
        {QStringLiteral("costly share"), Costly(), Background()},
    };
    return roles;
}

void ThemeSwitcher::Follow(Theme& theme, SettingsStore& store) {
    theme.SetRequested(Theme::ToVariant(store.Current().Theme));
    QObject::connect(&store, &SettingsStore::changed, &theme,
                     [&theme, &store] { theme.SetRequested(Theme::ToVariant(store.Current().Theme)); });
}

SystemColorScheme::SystemColorScheme(Theme& theme) : QObject(&theme), theme_(theme) {}

std::optional<bool> SystemColorScheme::PrefersDark(uint value) {
    if (value == 1) return true;
    if (value == 2) return false;
    return std::nullopt;
}

void SystemColorScheme::Follow(Theme& theme) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    auto* follower = new SystemColorScheme(theme);
    bus.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                QString::fromLatin1(kPortalSettings), QStringLiteral("SettingChanged"), follower,
                SLOT(OnSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                                       QString::fromLatin1(kPortalSettings), QStringLiteral("Read"));
    read << QString::fromLatin1(kAppearance) << QString::fromLatin1(kColorScheme);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), follower);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, follower, [follower](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        QDBusPendingReply<QVariant> reply = *call;
        if (reply.isError()) return;
        const QVariant value = Unwrap(reply.value());
        bool ok = false;
        const uint scheme = value.toUInt(&ok);
        if (ok) follower->theme_.SetSystemPrefersDark(PrefersDark(scheme));
    });
}

void SystemColorScheme::OnSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group != QLatin1String(kAppearance) || key != QLatin1String(kColorScheme)) return;
    bool ok = false;
    const uint scheme = Unwrap(value.variant()).toUInt(&ok);
    if (ok) theme_.SetSystemPrefersDark(PrefersDark(scheme));
}

} // namespace quillmar::desktop

#include "moc_theme.cpp"
