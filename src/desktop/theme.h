#pragma once

#include "desktop/desktop_settings.h"

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QDBusVariant>
#include <QObject>
#include <QPalette>

#include <optional>
#include <vector>

class QJSEngine;
class QQmlEngine;

namespace quillmar::desktop {

// The toolkit's theme variant: Default follows the desktop's own light or
// dark preference.
enum class ThemeVariant { Default, Light, Dark };

// The one theme of the program, shared by every window: the variant asked
// for, the desktop's preference, and the brushes and state colours the views
// use, each for the light and the dark variant.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ IsDark NOTIFY changed FINAL)
    Q_PROPERTY(QColor background READ Background NOTIFY changed FINAL)
    Q_PROPERTY(QColor foreground READ Foreground NOTIFY changed FINAL)
    Q_PROPERTY(QColor chromeMediumLow READ ChromeMediumLow NOTIFY changed FINAL)
    Q_PROPERTY(QColor baseLow READ BaseLow NOTIFY changed FINAL)
    Q_PROPERTY(QColor baseMedium READ BaseMedium NOTIFY changed FINAL)
    Q_PROPERTY(QColor errorText READ ErrorText NOTIFY changed FINAL)
    Q_PROPERTY(QColor accent READ Accent CONSTANT FINAL)
    Q_PROPERTY(QColor link READ Link NOTIFY changed FINAL)
    Q_PROPERTY(QColor costly READ Costly NOTIFY changed FINAL)
    Q_PROPERTY(QColor selection READ Selection NOTIFY changed FINAL)
    Q_PROPERTY(QColor ok READ Ok CONSTANT FINAL)
    Q_PROPERTY(QColor warning READ Warning CONSTANT FINAL)
    Q_PROPERTY(QColor critical READ Critical CONSTANT FINAL)
    Q_PROPERTY(QColor broken READ Broken CONSTANT FINAL)

public:
    static Theme& Instance();
    // QML's "Theme": the same instance for every engine, owned here.
    static Theme* create(QQmlEngine* engine, QJSEngine*);

    static ThemeVariant ToVariant(ThemeChoice theme);

    ThemeVariant Requested() const { return requested_; }
    void SetRequested(ThemeVariant variant);
    // The desktop's preference: true for dark, false for light, none when it
    // is not known (then Default means light).
    std::optional<bool> SystemPrefersDark() const { return systemDark_; }
    void SetSystemPrefersDark(std::optional<bool> dark);

    bool IsDark() const;
    // The variant's colours as a palette, for what draws with one (Qt's
    // own dialogs); the application takes it when the variant changes.
    QPalette Palette() const;
    QColor Background() const;
    QColor Foreground() const;
    QColor ChromeMediumLow() const;
    QColor BaseLow() const;
    QColor BaseMedium() const;
    QColor ErrorText() const;
    QColor Accent() const;
    // Text in the accent colour (links): the accent itself is too dark to
    // read on the dark background.
    QColor Link() const;
    // A large share of a plan's cost.
    QColor Costly() const;
    // The ground of a list's selected row: light enough under muted and
    // error texts.
    QColor Selection() const;
    static QColor Ok() { return QColor(0x2E, 0x9E, 0x4F); }
    static QColor Warning() { return QColor(0xD9, 0xA3, 0x00); }
    static QColor Critical() { return QColor(0xD6, 0x45, 0x45); }
    static QColor Broken() { return QColor(0x8A, 0x2E, 0x2E); }
    // The grounds of white text in the ok and critical colours: the state
    // colours themselves leave white text at 3.4:1 and 4.4:1, below what
    // small text needs.
    static QColor OkGround() { return QColor(0x23, 0x80, 0x3F); }
    static QColor CriticalGround() { return QColor(0xC9, 0x3A, 0x3A); }

    // A colour of text on the ground it is shown on, as the views pair
    // them in the current variant. `text` may be translucent (it is drawn
    // over `ground`); `ground` is what shows behind it. Large text (18 px,
    // or 14 px semibold and up) needs less contrast than the rest.
    struct TextRole {
        QString name;
        QColor text;
        QColor ground;
        bool large = false;
    };
    std::vector<TextRole> TextRoles() const;

signals:
    void changed();

private:
    Theme() = default;
    void Update(ThemeVariant requested, std::optional<bool> systemDark);

    ThemeVariant requested_ = ThemeVariant::Default;
    std::optional<bool> systemDark_;
};

// Makes the theme follow the settings: the current choice at once, and the
// new one after every save.
class ThemeSwitcher {
public:
    static void Follow(Theme& theme, SettingsStore& store);
};

// Follows the desktop's colour-scheme preference through the XDG desktop
// portal ("org.freedesktop.appearance" "color-scheme": 1 prefers dark, 2
// prefers light, 0 no preference), when the session has a portal.
class SystemColorScheme : public QObject {
    Q_OBJECT
public:
    // Asks the portal without blocking and keeps `theme` up to date.
    static void Follow(Theme& theme);
    // The preference of a portal value.
    static std::optional<bool> PrefersDark(uint value);

private slots:
    void OnSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    explicit SystemColorScheme(Theme& theme);
    Theme& theme_;
};

} // namespace quillmar::desktop
