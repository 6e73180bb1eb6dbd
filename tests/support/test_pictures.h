#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace quillmar::test {

// The picture as the bytes of a PNG file.
inline QByteArray PngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace quillmar::test
