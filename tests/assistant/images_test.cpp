#include "assistant/assistant_images.h"

#include "assistant_fixture.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace quillmar::assistant;

namespace {

// Base64 text that decodes to `bytes` bytes.
QString Base64Of(qint64 bytes) { return QString::fromLatin1(QByteArray(bytes, 'x').toBase64()); }

AssistantImage Png(QString data) { return {QStringLiteral("image/png"), std::move(data)}; }

QString Refusal(const ImageList& images) {
    try {
        AssistantImages::Check(images);
    } catch (const AssistantException& e) {
        return e.Message();
    }
    return {};
}

} // namespace

TEST(AssistantImagesTest, CountsDecodedBytesFromLengthAndPadding) {
    EXPECT_EQ(AssistantImages::BytesOf(QStringLiteral("QUJDRA==")), 4);
    EXPECT_EQ(AssistantImages::BytesOf(QStringLiteral("QUJDREU=")), 5);
    EXPECT_EQ(AssistantImages::BytesOf(QStringLiteral("QUJDREVG")), 6);
    EXPECT_EQ(AssistantImages::BytesOf(QString()), 0);
    EXPECT_EQ(AssistantImages::BytesOf(Base64Of(4'000'001)), 4'000'001);
}

TEST(AssistantImagesTest, RefusesTheFirstPictureOverALimit) {
    QLocale::setDefault(QLocale::c());
    const AssistantImage good = Png(QStringLiteral("QUJDRA=="));
    struct Case {
        ImageList images;
        const char* refusal; // empty: accepted
    } cases[] = {
        {{}, ""},
        {{good, good, good, good}, ""},
        {{good, good, good, good, good}, "A question can carry up to 4 images; this one has 5."},
        {{{QStringLiteral("IMAGE/PNG"), good.Data}, {QStringLiteral("image/WebP"), good.Data}}, ""},
        {{good, {QStringLiteral("image/bmp"), good.Data}}, "An image must be a PNG, JPEG, GIF or WebP, not image/bmp."},
        {{{QStringLiteral("image/svg+xml"), QStringLiteral("%%%")}}, "An image must be a PNG, JPEG, GIF or WebP, not image/svg+xml."},
        {{Png(QStringLiteral("  "))}, "An image's data is not base64."},
        {{Png(QStringLiteral("QUJD*A=="))}, "An image's data is not base64."},
        {{Png(QStringLiteral("QUJDRA"))}, "An image's data is not base64."},
        {{Png(QStringLiteral("QUJD\r\nRA=="))}, ""},
        {{Png(Base64Of(4'000'000))}, ""},
        // Over the limit by a byte: the size shown never reads as the limit.
        {{Png(Base64Of(4'000'001))}, "An image can be up to 4 MB; this one is 4.1 MB."},
        {{Png(Base64Of(5'000'000))}, "An image can be up to 4 MB; this one is 5 MB."},
        {{Png(Base64Of(6'250'000))}, "An image can be up to 4 MB; this one is 6.3 MB."},
    };
    for (const auto& c : cases) EXPECT_EQ(Refusal(c.images), QString::fromUtf8(c.refusal)) << c.refusal;
    EXPECT_NO_THROW(AssistantImages::Check(std::optional<ImageList>()));
}

TEST(AssistantImagesTest, WritesTheSizeInTheUsersNumberFormat) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(Refusal({Png(Base64Of(4'500'000))}), QStringLiteral("An image can be up to 4 MB; this one is 4,5 MB."));
    QLocale::setDefault(QLocale::c());
}
