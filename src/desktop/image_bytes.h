#pragma once

#include <QtQml/qqmlregistration.h>
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QQuickImageProvider>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QVariant>

#include <optional>

class QJSEngine;
class QQmlEngine;

namespace quillmar::desktop {

// Pictures from bytes (a profile photo, an image in a reply): none, an empty
// array, any other value and bytes that do not decode give no picture.
class ImageBytes : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // Pictures larger than this are not decoded.
    static constexpr qsizetype kMaxBytes = 8 * 1024 * 1024;
    static constexpr const char* kProviderName = "picture";

    static ImageBytes& Instance();
    // QML's "ImageBytes": the one instance, owned here; the engine is given
    // the provider of its addresses.
    static ImageBytes* create(QQmlEngine* engine, QJSEngine*);
    static std::optional<QImage> Convert(const QVariant& value);

    // An image:// address that serves the bytes' picture; a new address for
    // every call, so a view never shows an older picture from its cache.
    // The empty address for no picture.
    Q_INVOKABLE QUrl url(const QVariant& value);
    std::optional<QImage> Take(const QString& id) const;

    // Lets `engine` serve the addresses of url().
    static void AddProvider(QQmlEngine& engine);

private:
    ImageBytes() = default;
    mutable QMutex mutex_;
    QHash<QString, QImage> pictures_;
    QList<QString> order_;
    quint64 generation_ = 0;
};

// A picture from bytes in a circle, filling it and cropping what overflows.
class RoundPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QByteArray bytes READ Bytes WRITE SetBytes NOTIFY bytesChanged FINAL)
    Q_PROPERTY(bool valid READ Valid NOTIFY bytesChanged FINAL)
public:
    explicit RoundPicture(QQuickItem* parent = nullptr);
    const QByteArray& Bytes() const { return bytes_; }
    void SetBytes(const QByteArray& bytes);
    bool Valid() const { return !image_.isNull(); }
    void paint(QPainter* painter) override;

signals:
    void bytesChanged();

private:
    QByteArray bytes_;
    QImage image_;
};

} // namespace quillmar::desktop
