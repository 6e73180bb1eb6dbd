#include "desktop/image_bytes.h"

#include <QColor>
#include <QImage>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <gtest/gtest.h>

#include "qstring_printer.h"
#include "test_pictures.h"

namespace quillmar::desktop {
namespace {

QImage Square(QColor colour) {
    QImage image(12, 8, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

struct NoPictureCase {
    const char* name;
    QVariant value;
};

class NoPictureTest : public ::testing::TestWithParam<NoPictureCase> {};

TEST_P(NoPictureTest, GivesNoPictureAndNoAddress) {
    EXPECT_FALSE(ImageBytes::Convert(GetParam().value).has_value());
    EXPECT_TRUE(ImageBytes::Instance().url(GetParam().value).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Values, NoPictureTest,
    ::testing::Values(NoPictureCase{"None", QVariant()}, NoPictureCase{"EmptyBytes", QVariant(QByteArray())},
                      NoPictureCase{"BytesThatAreNoPicture", QVariant(QByteArray("\x89PNG\r\n\x1a\nnot really", 18))},
                      NoPictureCase{"TextOfAPicture", QVariant(QString::fromLatin1(quillmar::test::PngBytes(Square(Qt::red))))},
                      NoPictureCase{"ANumber", QVariant(42)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageBytesTest, ServesEachPictureUnderANewAddress) {
    QQmlEngine engine;
    ImageBytes::AddProvider(engine);
    auto* provider = dynamic_cast<QQuickImageProvider*>(engine.imageProvider(QLatin1String(ImageBytes::kProviderName)));
    ASSERT_NE(provider, nullptr);

    const QVariant red(quillmar::test::PngBytes(Square(Qt::red)));
    const QUrl first = ImageBytes::Instance().url(red);
    const QUrl again = ImageBytes::Instance().url(red);
    const QUrl blue = ImageBytes::Instance().url(QVariant(quillmar::test::PngBytes(Square(Qt::blue))));
    EXPECT_EQ(first.scheme(), QStringLiteral("image"));
    // The same bytes twice get two addresses, so a view never shows a cached older picture.
    EXPECT_NE(first, again);

    QSize size;
    const QImage served = provider->requestImage(blue.path().mid(1), &size, QSize());
    EXPECT_EQ(size, QSize(12, 8));
    EXPECT_EQ(served.pixelColor(3, 3), QColor(Qt::blue));
    EXPECT_EQ(provider->requestImage(first.path().mid(1), &size, QSize()).pixelColor(3, 3), QColor(Qt::red));
    // An address the provider never gave out is an empty picture.
    EXPECT_TRUE(provider->requestImage(QStringLiteral("no-such-picture"), &size, QSize()).isNull());
    EXPECT_TRUE(size.isEmpty());
}

} // namespace
} // namespace quillmar::desktop
