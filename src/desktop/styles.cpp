#include "desktop/styles.h"

#include "desktop/charts.h"
#include "desktop/command.h"
#include "desktop/desktop_windows.h"
#include "desktop/image_bytes.h"
#include "desktop/keyed_list_model.h"
#include "desktop/menu_keys.h"
#include "desktop/status_hub.h"
#include "desktop/theme.h"
#include "desktop/tree_model.h"

#include <QFontDatabase>
#include <QPainter>
#include <QQmlEngine>
#include <QSvgRenderer>

namespace quillmar::desktop {

QuillmarStyles& QuillmarStyles::Instance() {
    static QuillmarStyles* styles = new QuillmarStyles();
    return *styles;
}

QuillmarStyles* QuillmarStyles::create(QQmlEngine*, QJSEngine*) {
    QQmlEngine::setObjectOwnership(&Instance(), QQmlEngine::CppOwnership);
    return &Instance();
}

TagLook QuillmarStyles::TagLookOf(const QStringList& classes, bool dark) {
    const QColor white(0xFF, 0xFF, 0xFF);
    const QColor black(0x00, 0x00, 0x00);
    TagLook look{dark ? QColor(255, 255, 255, 0x33) : QColor(0, 0, 0, 0x33), dark ? white : black};
    const auto has = [&](const char* name) { return classes.contains(QLatin1String(name)); };
    struct Rule {
        const char* first;
        const char* second;
        TagLook look;
    };
    const Rule rules[] = {
        {"warn", nullptr, {Theme::Warning(), black}},
        {"differs", nullptr, {Theme::Warning(), black}},
        {"source", nullptr, {Theme::OkGround(), white}},
        {"target", "failed", {Theme::CriticalGround(), white}},
        {"ok", nullptr, {Theme::OkGround(), white}},
        {"warning", nullptr, {Theme::Warning(), black}},
        {"critical", nullptr, {Theme::CriticalGround(), white}},
        {"broken", nullptr, {Theme::Broken(), white}},
    };
    for (const Rule& rule : rules)
        if (has(rule.first) || (rule.second != nullptr && has(rule.second))) look = rule.look;
    return look;
}

QVariantMap QuillmarStyles::tagLook(const QStringList& classes, bool dark) const {
    const TagLook look = TagLookOf(classes, dark);
    return {{QStringLiteral("background"), look.background}, {QStringLiteral("foreground"), look.foreground}};
}

QStringList QuillmarStyles::MonoFamilies() {
    QStringList families = kMonoFont.split(u',');
    for (QString& family : families) family = family.trimmed();
    return families;
}

QString QuillmarStyles::MonoFamily() {
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : MonoFamilies())
        if (installed.contains(family, Qt::CaseInsensitive)) return family;
    return QStringLiteral("monospace");
}

PathIcon::PathIcon(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

PathIcon::~PathIcon() = default;

QByteArray PathIcon::SvgOf(const QString& data, const QColor& color) {
    QString path = data.trimmed();
    QString rule = QStringLiteral("evenodd");
    if (path.startsWith(QLatin1String("F1"))) {
        rule = QStringLiteral("nonzero");
        path = path.mid(2).trimmed();
    } else if (path.startsWith(QLatin1String("F0"))) {
        path = path.mid(2).trimmed();
    }
    path = path.toHtmlEscaped();
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" width=\"24\" height=\"24\">"
                          "<path d=\"%1\" fill=\"%2\" fill-opacity=\"%3\" fill-rule=\"%4\"/></svg>")
        .arg(path, color.name(QColor::HexRgb), QString::number(color.alphaF()), rule)
        .toUtf8();
}

void PathIcon::SetData(const QString& data) {
    if (data_ == data) return;
    data_ = data;
    Rebuild();
    emit dataChanged();
}

void PathIcon::SetColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    Rebuild();
    emit colorChanged();
}

void PathIcon::Rebuild() {
    renderer_ = data_.isEmpty() ? nullptr : std::make_unique<QSvgRenderer>(SvgOf(data_, color_));
    update();
}

void PathIcon::paint(QPainter* painter) {
    if (!renderer_ || !renderer_->isValid()) return;
    painter->setRenderHint(QPainter::Antialiasing);
    renderer_->render(painter, QRectF(0, 0, width(), height()));
}

} // namespace quillmar::desktop

#include "moc_styles.cpp"
