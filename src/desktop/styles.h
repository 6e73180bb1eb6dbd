#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QQuickPaintedItem>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class QSvgRenderer;
class QJSEngine;
class QQmlEngine;

namespace quillmar::desktop {

// The colours of a tag for its classes.
struct TagLook {
    QColor background;
    QColor foreground;
    bool operator==(const TagLook&) const = default;
};

// The shared style sheet's values that QML components read: the icon
// geometries (24 by 24 path data; a leading "F1" selects the non-zero fill
// rule, otherwise even-odd), the fixed-pitch font list and the tag colours.
class QuillmarStyles : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString iconAssistant MEMBER kIconAssistant CONSTANT FINAL)
    Q_PROPERTY(QString iconImage MEMBER kIconImage CONSTANT FINAL)
    Q_PROPERTY(QString iconCopy MEMBER kIconCopy CONSTANT FINAL)
    Q_PROPERTY(QString iconClear MEMBER kIconClear CONSTANT FINAL)
    Q_PROPERTY(QString iconSettings MEMBER kIconSettings CONSTANT FINAL)
    Q_PROPERTY(QString iconPopOut MEMBER kIconPopOut CONSTANT FINAL)
    Q_PROPERTY(QString iconDock MEMBER kIconDock CONSTANT FINAL)
    Q_PROPERTY(QString iconPerson MEMBER kIconPerson CONSTANT FINAL)
    Q_PROPERTY(QString monoFont MEMBER kMonoFont CONSTANT FINAL)
    Q_PROPERTY(QString monoFamily READ MonoFamily CONSTANT FINAL)

public:
    static inline QString kIconAssistant = QStringLiteral(
        "M12,2 L14,9 L21,11 L14,13 L12,20 L10,13 L3,11 L10,9 Z M19,14 L20,17 L23,18 L20,19 L19,22 L18,19 L15,18 L18,17 Z");
    static inline QString kIconImage = QStringLiteral(
        "M3,5 H21 V19 H3 Z M5,7 V17 H19 V7 Z M6,16 L10,11 L13,14 L15,12 L18,16 Z M8,8 A1.5,1.5 0 1 1 8,11 A1.5,1.5 0 1 1 8,8 Z");
    static inline QString kIconCopy =
        QStringLiteral("M9,3 H19 A2,2 0 0 1 21,5 V15 H19 V5 H9 Z M3,7 H15 A2,2 0 0 1 17,9 V21 H3 Z M5,9 V19 H15 V9 Z");
    static inline QString kIconClear = QStringLiteral(
        "M9,3 H15 L16,5 H20 V7 H4 V5 H8 Z M5,8 H19 L18,21 H6 Z M8,10 V19 H10 V10 Z M14,10 V19 H16 V10 Z");
    static inline QString kIconSettings = QStringLiteral(
        "F1 M3,6 H21 V8 H3 Z M3,11 H21 V13 H3 Z M3,16 H21 V18 H3 Z M8,4.5 A2.5,2.5 0 1 1 8,9.5 A2.5,2.5 0 1 1 8,4.5 Z "
        "M15,9.5 A2.5,2.5 0 1 1 15,14.5 A2.5,2.5 0 1 1 15,9.5 Z M10,14.5 A2.5,2.5 0 1 1 10,19.5 A2.5,2.5 0 1 1 10,14.5 Z");
    static inline QString kIconPopOut = QStringLiteral(
        "M4,6 A2,2 0 0 1 6,4 H10 V6 H6 V18 H18 V14 H20 V18 A2,2 0 0 1 18,20 H6 A2,2 0 0 1 4,18 Z M13,4 H20 V11 H18 V7.4 "
        "L11.4,14 L10,12.6 L16.6,6 H13 Z");
    static inline QString kIconDock = QStringLiteral("M3,5 H21 V19 H3 Z M5,7 V17 H14 V7 Z");
    // The account button's person.
    static inline QString kIconPerson = QStringLiteral(
        "M7.5,7 A4.5,4.5 0 1 0 16.5,7 A4.5,4.5 0 1 0 7.5,7 Z M3,21 C3,16.5 7,14 12,14 C17,14 21,16.5 21,21 Z");
    static inline QString kMonoFont = QStringLiteral("Cascadia Mono, Consolas, Menlo, DejaVu Sans Mono, monospace");

    static QuillmarStyles& Instance();
    // QML's "QuillmarStyles": the same instance for every engine, owned here.
    static QuillmarStyles* create(QQmlEngine* engine, QJSEngine*);

    // The colours of a tag carrying `classes`: the plain tag, then the sheet's
    // coloured classes in order ("warn", "differs", "source", "target" or
    // "failed"), then the state classes ("ok", "warning", "critical",
    // "broken"); a later rule wins.
    static TagLook TagLookOf(const QStringList& classes, bool dark);
    Q_INVOKABLE QVariantMap tagLook(const QStringList& classes, bool dark) const;

    // The font families of the fixed-pitch list, in order.
    static QStringList MonoFamilies();
    // The first family of the list that this machine has ("monospace" else).
    static QString MonoFamily();

private:
    QuillmarStyles() = default;
};

// An icon drawn from path data, filled with one colour.
class PathIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString data READ Data WRITE SetData NOTIFY dataChanged FINAL)
    Q_PROPERTY(QColor color READ Color WRITE SetColor NOTIFY colorChanged FINAL)

public:
    explicit PathIcon(QQuickItem* parent = nullptr);
    ~PathIcon() override;

    const QString& Data() const { return data_; }
    void SetData(const QString& data);
    const QColor& Color() const { return color_; }
    void SetColor(const QColor& color);
    void paint(QPainter* painter) override;

    // The SVG document of an icon (24 by 24) in one colour.
    static QByteArray SvgOf(const QString& data, const QColor& color);

signals:
    void dataChanged();
    void colorChanged();

private:
    void Rebuild();
    QString data_;
    QColor color_ = Qt::black;
    std::unique_ptr<QSvgRenderer> renderer_;
};

} // namespace quillmar::desktop
