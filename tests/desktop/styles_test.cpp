#include "desktop/styles.h"

#include "view_test_support.h"

#include <QQmlComponent>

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
    const QColor green(0x2E, 0x9E, 0x4F);
    const QColor amber(0xD9, 0xA3, 0x00);
    const QColor red(0xD6, 0x45, 0x45);
    EXPECT_EQ(QuillmarStyles::TagLookOf({QStringLiteral("warn"), QStringLiteral("source")}, false),
              (TagLook{green, Qt::white}));
    EXPECT_EQ(QuillmarStyles::TagLookOf({QStringLiteral("differs")}, true), (TagLook{amber, Qt::black}));
    EXPECT_EQ(QuillmarStyles::TagLookOf({QStringLiteral("failed")}, false), (TagLook{red, Qt::white}));
    EXPECT_EQ(QuillmarStyles::TagLookOf({}, false), (TagLook{QColor(0, 0, 0, 0x33), Qt::black}));
    EXPECT_EQ(QuillmarStyles::TagLookOf({}, true), (TagLook{QColor(255, 255, 255, 0x33), Qt::white}));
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
            {"TagSource", QColor(0x2E, 0x9E, 0x4F)}, {"TagTarget", QColor(0xD6, 0x45, 0x45)},
            {"TagFailed", QColor(0xD6, 0x45, 0x45)}, {"TagWarnSource", QColor(0x2E, 0x9E, 0x4F)},
            {"TagOk", QColor(0x2E, 0x9E, 0x4F)},     {"TagWarning", QColor(0xD9, 0xA3, 0x00)},
            {"TagCritical", QColor(0xD6, 0x45, 0x45)}, {"TagBroken", QColor(0x8A, 0x2E, 0x2E)},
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
