// The friends' camera pictures without a Link: the one-picture decoder with
// good, odd and broken files (sizes, kinds, truncated, corrupt, oversized),
// the round cut, and the provider's answers from a store.
#include "link/linkcam.h"

#include "link_pictures.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace korvel::linktest;

TEST(LinkCamDecode, SizesKindsAndBadFiles)
{
    QByteArray const jpeg = encoded(filled(320, 240, Qt::red), "JPG");
    QImage const wide = ffDecodeImage(AV_CODEC_ID_MJPEG, jpeg.constData(), size_t(jpeg.size()), 176, 176);
    ASSERT_EQ(wide.size(), QSize(176, 176)) << "stretched, not kept at 4:3";
    EXPECT_EQ(wide.format(), QImage::Format_ARGB32);
    EXPECT_GT(qRed(wide.pixel(0, 0)), 200);
    EXPECT_GT(qRed(wide.pixel(175, 175)), 200);

    QByteArray const png = encoded(filled(96, 96, Qt::blue), "PNG");
    QImage const own = ffDecodeImage(AV_CODEC_ID_PNG, png.constData(), size_t(png.size()), 0, 0);
    EXPECT_EQ(own.size(), QSize(96, 96)) << "0 x 0: the decoded size";
    EXPECT_GT(qBlue(own.pixel(50, 50)), 200);
    // Widths that are no multiple of the scaler's vector width, at their
    // own size and scaled: its vector code writes past the end of a row
    // (seen with valgrind; the address sanitizer does not see inside the
    // system's FFmpeg).
    for (int const width : {1, 7, 13, 300}) {
        for (char const* format : {"PNG", "JPG"}) {
            QByteArray const file = encoded(filled(width, 100, Qt::green), format);
            AVCodecID const codec = format[0] == 'P' ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG;
            for (QSize const out : {QSize(0, 0), QSize(width, 33)}) {
                QImage const decoded = ffDecodeImage(codec, file.constData(), size_t(file.size()), out.width(),
                                                     out.height());
                QSize const expected(width, out.isEmpty() ? 100 : 33);
                ASSERT_EQ(decoded.size(), expected) << format << " " << width;
                EXPECT_GT(qGreen(decoded.pixel(width - 1, expected.height() - 1)), 200) << format << " " << width;
            }
        }
    }

    QByteArray const tall = encoded(filled(16, 2048, Qt::green), "PNG");
    EXPECT_EQ(ffDecodeImage(AV_CODEC_ID_PNG, tall.constData(), size_t(tall.size()), 0, 0).size(), QSize(16, 2048));
    QByteArray const huge = encoded(filled(4096, 16, Qt::green), "JPG");
    QByteArray corrupt = png;
    for (qsizetype i = 40; i < corrupt.size(); ++i)
        corrupt[i] = char(i * 37);
    QByteArray const over(1024 * 1024 + 1, '\0');
    struct Bad {
        char const* what;
        AVCodecID codec;
        QByteArray bytes;
    };
    for (Bad const& b : std::vector<Bad> {{"4096 x 16", AV_CODEC_ID_MJPEG, huge},
                                          {"truncated PNG", AV_CODEC_ID_PNG, png.left(png.size() / 2)},
                                          {"corrupt PNG", AV_CODEC_ID_PNG, corrupt},
                                          {"JPEG header only", AV_CODEC_ID_MJPEG, jpeg.left(20)},
                                          {"JPEG as PNG", AV_CODEC_ID_PNG, jpeg},
                                          {"over 1 MiB", AV_CODEC_ID_MJPEG, over},
                                          {"empty", AV_CODEC_ID_MJPEG, QByteArray()}})
        EXPECT_TRUE(ffDecodeImage(b.codec, b.bytes.constData(), size_t(b.bytes.size()), 0, 0).isNull()) << b.what;
    EXPECT_TRUE(ffDecodeImage(AV_CODEC_ID_MJPEG, nullptr, 10, 0, 0).isNull());
    // A JPEG cut short decodes to something or nothing, never past its end.
    for (qsizetype const n : {qsizetype(40), jpeg.size() / 3, jpeg.size() - 3}) {
        QByteArray const cut = jpeg.left(n);
        QImage const image = ffDecodeImage(AV_CODEC_ID_MJPEG, cut.constData(), size_t(cut.size()), 176, 176);
        EXPECT_TRUE(image.isNull() || image.size() == QSize(176, 176)) << n;
    }
}

TEST(LinkCamDecode, RoundCutAndTheProvider)
{
    QImage const round = linkCamRound(filled(320, 240, QColor(40, 200, 60)));
    ASSERT_EQ(round.size(), QSize(kLinkCamSide, kLinkCamSide));
    EXPECT_EQ(round.format(), QImage::Format_ARGB32_Premultiplied);
    for (QPoint const outside : {QPoint(0, 0), QPoint(175, 0), QPoint(0, 175), QPoint(175, 175), QPoint(20, 20)})
        EXPECT_EQ(qAlpha(round.pixel(outside)), 0) << outside.x() << "," << outside.y();
    for (QPoint const inside : {QPoint(88, 88), QPoint(88, 2), QPoint(2, 88), QPoint(40, 40)})
        EXPECT_EQ(qAlpha(round.pixel(inside)), 255) << inside.x() << "," << inside.y();

    auto store = std::make_shared<LinkCamStore>();
    store->pictures["f1"] = LinkCamStore::Cam {round, 3, 1};
    LinkCamProvider provider(store);
    struct Ask {
        QString id;
        QSize size;
    };
    for (Ask const& a : std::vector<Ask> {{"f1", QSize(176, 176)}, {"f1?7", QSize(176, 176)}, {"f1?", QSize(176, 176)},
                                          {"f1?x?y", QSize(176, 176)}, {"f2", QSize(1, 1)}, {"?f1", QSize(1, 1)},
                                          {"", QSize(1, 1)}}) {
        QSize size;
        QImage const image = provider.requestImage(a.id, &size, QSize(32, 32));
        EXPECT_EQ(size, a.size) << a.id.toStdString();
        EXPECT_EQ(image.size(), a.size) << a.id.toStdString();
        if (a.size == QSize(1, 1))
            EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << a.id.toStdString();
        else
            EXPECT_EQ(image, round) << a.id.toStdString();
    }
    store->dirty = false;
    store->forget("f2");
    EXPECT_FALSE(store->dirty.load()) << "nothing to forget";
    store->forget("f1");
    EXPECT_TRUE(store->dirty.load());
    EXPECT_EQ(provider.requestImage("f1", nullptr, QSize()).size(), QSize(1, 1));
}
