#include "imagekit/JpegDecoder.h"

#include "tests/imagekit/ImageFixtures.h"

#include <gtest/gtest.h>

// The size of a JPEG file from its header alone, as the thumbnail maker
// asks for it before it picks a decoding scale.
namespace {

using namespace fixtures;

TEST(JpegImageSize, AGoodFileGivesItsSizeFromTheHeaderAlone)
{
    const QByteArray jpeg = Encode(Gradient(643, 417), "JPEG");
    int w = -1, h = -1;
    ASSERT_TRUE(JpegImageSize(jpeg, w, h));
    EXPECT_EQ(w, 643);
    EXPECT_EQ(h, 417);

    // The picture data is not read: a file cut inside it still tells.
    w = h = -1;
    ASSERT_TRUE(JpegImageSize(QByteArrayView(jpeg).first(jpeg.size() / 2), w, h));
    EXPECT_EQ(w, 643);
    EXPECT_EQ(h, 417);
}

TEST(JpegImageSize, DamagedOrOtherBytesGiveFalseAndLeaveTheSizeAlone)
{
    const QByteArray jpeg = Encode(Gradient(64, 48), "JPEG");
    const QByteArray noFrame = jpeg.left(20); // ends before the frame header
    const QByteArray png = Encode(Quadrants(8, 8), "PNG");
    const QByteArray garbage(300, '\x5A');
    QByteArray badStart = jpeg;
    badStart[1] = '\x00'; // no start-of-image marker

    for (const QByteArray &bytes : {noFrame, png, garbage, badStart, QByteArray()}) {
        int w = 7, h = 9;
        EXPECT_FALSE(JpegImageSize(bytes, w, h)) << bytes.left(4).toHex().constData();
        EXPECT_EQ(w, 7);
        EXPECT_EQ(h, 9);
    }
}

} // namespace
