#include "desktop/image_bytes.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>

namespace quillmar::desktop {

namespace {

// Keeps the last pictures served; a view asks for its picture right after
// it got the address.
constexpr qsizetype kKept = 32;

class PictureProvider : public QQuickImageProvider {
public:
    PictureProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override {
        QImage image = ImageBytes::Instance().Take(id).value_or(QImage());
        if (!image.isNull() && requestedSize.isValid())
            image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (size != nullptr) *size = image.size();
        return image;
    }
};

} // namespace

ImageBytes& ImageBytes::Instance() {
    static ImageBytes* instance = new ImageBytes();
    return *instance;
}

ImageBytes* ImageBytes::create(QQmlEngine* engine, QJSEngine*) {
    AddProvider(*engine);
    QQmlEngine::setObjectOwnership(&Instance(), QQmlEngine::CppOwnership);
    return &Instance();
}

std::optional<QImage> ImageBytes::Convert(const QVariant& value) {
    if (!value.isValid() || value.userType() != QMetaType::QByteArray) return std::nullopt;
    const QByteArray bytes = value.toByteArray();
    if (bytes.isEmpty() || bytes.size() > kMaxBytes) return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // Refuse pictures whose pixels would not fit in memory sensibly.
    const QSize size = reader.size();
    if (size.isValid() && static_cast<qint64>(size.width()) * size.height() > 64LL * 1024 * 1024) return std::nullopt;
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
}

QUrl ImageBytes::url(const QVariant& value) {
    const auto image = Convert(value);
    if (!image) return {};
    QMutexLocker lock(&mutex_);
    const QString id = QString::number(++generation_);
    pictures_.insert(id, *image);
    order_.append(id);
    while (order_.size() > kKept) pictures_.remove(order_.takeFirst());
    return QUrl(QStringLiteral("image://%1/%2").arg(QLatin1String(kProviderName), id));
}

std::optional<QImage> ImageBytes::Take(const QString& id) const {
    QMutexLocker lock(&mutex_);
    const auto it = pictures_.constFind(id);
    if (it == pictures_.constEnd()) return std::nullopt;
    return *it;
}

void ImageBytes::AddProvider(QQmlEngine& engine) {
    if (engine.imageProvider(QLatin1String(kProviderName)) == nullptr)
        engine.addImageProvider(QLatin1String(kProviderName), new PictureProvider());
}

RoundPicture::RoundPicture(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void RoundPicture::SetBytes(const QByteArray& bytes) {
    if (bytes_.isSharedWith(bytes) || (bytes_.isEmpty() && bytes.isEmpty())) return;
    bytes_ = bytes;
    image_ = ImageBytes::Convert(QVariant(bytes)).value_or(QImage());
    update();
    emit bytesChanged();
}

void RoundPicture::paint(QPainter* painter) {
    if (image_.isNull()) return;
    const QRectF bounds(0, 0, width(), height());
    QPainterPath circle;
    circle.addEllipse(bounds);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(circle);
    // Fill the circle, cropping the longer side.
    const QSizeF scaled = QSizeF(image_.size()).scaled(bounds.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(bounds.center().x() - scaled.width() / 2, bounds.center().y() - scaled.height() / 2,
                        scaled.width(), scaled.height());
    painter->drawImage(target, image_);
}

} // namespace quillmar::desktop

#include "moc_image_bytes.cpp"
