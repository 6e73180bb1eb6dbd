#include "desktop/styles.h"

#include "contrast.h"
#include "view_test_support.h"

#include <QQmlComponent>

#include <cmath>

namespace quillmar::desktop {
namespace {

QColor PixelInside(QQuickWindow* window, const QImage& shot, const char* name) {
    auto* item = test::Find<QQuickItem>(window, name);
    EXPECT_NE(item, nullptr) << name;
    if (item == nullptr) return {};
    // Left of the text, inside the rounded box.
    const QPointF point = item->mapToScene(QPointF(3, item->height() / 2));
    const qreal ratio = shot.devicePixelRatio();
    return shot.pixelColor(static_cast<int>(point.x() * ratio), static_cast<int>(point.y() * ratio));
}

TEST(QuillmarStyles, ALaterTagRuleWins) {
    const QColor green = Theme::OkGround();
    const QColor amber(0xD9, 0xA3, 0x00);
    const QColor red = Theme::CriticalGround();
    EXPECT_EQ(QuillmarStyles::TagLookOf({QStringLiteral("warn"), QStringLiteral("source")}, false),
              (TagLook{green, Qt::white}));
    EXPECT_EQ(QuillmarStyles::TagLookOf({QStringLiteral("differs")}, true), (TagLook{amber, Qt::black}));
    EXPECT_EQ(QuillmarStyles::TagLookOf({QStringLiteral("failed")}, false), (TagLook{red, Qt::white}));
    EXPECT_EQ(QuillmarStyles::TagLookOf({}, false), (TagLook{QColor(0, 0, 0, 0x33), Qt::black}));
    EXPECT_EQ(QuillmarStyles::TagLookOf({}, true), (TagLook{QColor(255, 255, 255, 0x33), Qt::white}));
}

using quillmar::test::Contrast;
using quillmar::test::Over;

// Every text the views show on its ground reads at 4.5:1 (3:1 when large),
// in both variants: the theme's pairs and every tag's colours.
TEST(Theme, EveryTextReadsOnItsGroundInBothVariants) {
    test::InBothThemes([](const QString& variant) {
        const Theme& theme = Theme::Instance();
        std::vector<Theme::TextRole> roles = theme.TextRoles();
        ASSERT_GE(roles.size(), 10u);
        const QStringList tags[] = {{},
                                    {QStringLiteral("warn")},
                                    {QStringLiteral("differs")},
                                    {QStringLiteral("source")},
                                    {QStringLiteral("target")},
                                    {QStringLiteral("failed")},
                                    {QStringLiteral("ok")},
                                    {QStringLiteral("warning")},
                                    {QStringLiteral("critical")},
                                    {QStringLiteral("broken")}};
        for (const QStringList& classes : tags) {
            const TagLook look = QuillmarStyles::TagLookOf(classes, theme.IsDark());
            roles.push_back({QStringLiteral("tag ") + classes.join(u' '), look.foreground, look.background});
        }
        for (const Theme::TextRole& role : roles) {
            const QColor ground = Over(role.ground, theme.Background());
            const double contrast = Contrast(Over(role.text, ground), ground);
            EXPECT_GE(contrast, role.large ? 3.0 : 4.5)
                << role.name.toStdString() << " in " << variant.toStdString() << ": " << contrast << ":1";
        }
    });
}

// Unselected tabs read as text, not as disabled ones: the strongest pixel
// of each label stands out from the window at 4.5:1.
TEST(Theme, UnselectedTabsAreReadable) {
    auto engine = test::MakeEngine();
    test::InBothThemes([&](const QString& variant) {
        std::unique_ptr<QQuickWindow> window(test::MakeWindow(*engine, R"(
Window {
    width: 300; height: 60
    color: Theme.background
    Universal.theme: Theme.dark ? Universal.Dark : Universal.Light
    TabStrip {
        width: parent.width
        TabItem { objectName: "Chosen"; text: "Health" }
        TabItem { objectName: "Other"; text: "Activity" }
    }
})"));
        ASSERT_TRUE(window);
        const QImage shot = test::Shoot(window.get(), QStringLiteral("tabs-") + variant);
        const QColor background = Theme::Instance().Background();
        for (const char* name : {"Chosen", "Other"}) {
            auto* tab = test::Find<QQuickItem>(window.get(), name);
            ASSERT_TRUE(tab);
            const double strongest = quillmar::test::StrongestContrast(
                shot, tab->mapRectToScene(QRectF(0, 0, tab->width(), tab->height())), background);
            EXPECT_GE(strongest, 4.5) << name << " in " << variant.toStdString();
        }
    });
}

TEST(PathIcon, ChoosesTheFillRuleFromThePathData) {
    EXPECT_TRUE(PathIcon::SvgOf(QuillmarStyles::kIconSettings, Qt::black).contains("fill-rule=\"nonzero\""));
    EXPECT_FALSE(PathIcon::SvgOf(QuillmarStyles::kIconSettings, Qt::black).contains("F1"));
    EXPECT_TRUE(PathIcon::SvgOf(QuillmarStyles::kIconCopy, Qt::black).contains("fill-rule=\"evenodd\""));
}

TEST(Gallery, RendersEveryStyleInLightAndDark) {
    auto engine = test::MakeEngine();
    const QUrl gallery = QUrl::fromLocalFile(QStringLiteral(QUILLMAR_SOURCE_DIR "/tests/desktop/Gallery.qml"));
    test::InBothThemes([&](const QString& theme) {
        QQmlComponent component(engine.get(), gallery);
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        const QImage shot = test::Shoot(window.get(), QStringLiteral("gallery-") + theme);
        const bool dark = theme == QLatin1String("dark");
        struct Probe {
            const char* name;
            QColor colour;
        };
        const Probe probes[] = {
            {"TagWarn", QColor(0xD9, 0xA3, 0x00)},   {"TagDiffers", QColor(0xD9, 0xA3, 0x00)},
            {"TagSource", Theme::OkGround()},   {"TagTarget", Theme::CriticalGround()},
            {"TagFailed", Theme::CriticalGround()}, {"TagWarnSource", Theme::OkGround()},
            {"TagOk", Theme::OkGround()},       {"TagWarning", QColor(0xD9, 0xA3, 0x00)},
            {"TagCritical", Theme::CriticalGround()}, {"TagBroken", QColor(0x8A, 0x2E, 0x2E)},
            // The plain tag is the base-low brush over the window's background.
            {"TagPlain", dark ? QColor(0x4C, 0x4C, 0x4C) : QColor(0xCC, 0xCC, 0xCC)},
        };
        for (const Probe& probe : probes) {
            const QColor seen = PixelInside(window.get(), shot, probe.name);
            EXPECT_NEAR(seen.red(), probe.colour.red(), 3) << probe.name << " " << theme.toStdString();
            EXPECT_NEAR(seen.green(), probe.colour.green(), 3) << probe.name << " " << theme.toStdString();
            EXPECT_NEAR(seen.blue(), probe.colour.blue(), 3) << probe.name << " " << theme.toStdString();
        }
    });
}

} // namespace
} // namespace quillmar::desktop
