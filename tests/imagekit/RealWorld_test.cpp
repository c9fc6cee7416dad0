#include "imagekit/ImageKit.h"

#include "tests/imagekit/ImageFixtures.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <gtest/gtest.h>

// Pictures other projects made, as installed on this machine (icons, logos,
// documentation images): they must read, and damaged copies of them must
// read or be refused cleanly. Nothing is copied into the repository; what is
// not installed is skipped.
namespace {

using namespace fixtures;

// At most this many files of each extension, so the test stays quick.
constexpr int kPerExtension = 12;

QStringList InstalledPictures()
{
    const QStringList roots = {QStringLiteral("/usr/share/pixmaps"),      QStringLiteral("/usr/share/icons"),
                               QStringLiteral("/usr/share/doc"),          QStringLiteral("/usr/share/tcltk"),
                               QStringLiteral("/usr/share/qt6"),          QStringLiteral("/usr/share/gitweb"),
                               QStringLiteral("/usr/share/backgrounds"), QStringLiteral("/usr/share/wallpapers")};
    const QStringList extensions = {"bmp", "gif", "jpg", "jpeg", "png", "tif", "tiff", "tga", "pcx"};
    QMap<QString, int> found;
    QStringList out;
    for (const QString &root : roots) {
        QDirIterator it(root, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString ext = QFileInfo(path).suffix().toLower();
            if (!extensions.contains(ext) || found.value(ext) >= kPerExtension)
                continue;
            const QFileInfo info(path);
            if (info.isSymLink() || info.size() == 0 || info.size() > 4 * 1024 * 1024)
                continue;
            ++found[ext];
            out << path;
        }
    }
    return out;
}

TEST(RealWorldPictures, InstalledPicturesReadAndDamagedCopiesAreReadOrRefused)
{
    const QStringList files = InstalledPictures();
    if (files.isEmpty())
        GTEST_SKIP() << "no pictures installed in /usr/share";
    int read = 0;
    for (const QString &path : files) {
        SCOPED_TRACE(path.toStdString());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const QString ext = QFileInfo(path).suffix();
        TImgPtr h(OpenAndLoad(bytes, ext));
        EXPECT_TRUE(h) << "an installed picture reads";
        if (h) {
            ++read;
            const TBitmapInfoHeader *dib = ImgGetDIBPtr(h.get());
            EXPECT_GT(dib->biWidth, 0);
            EXPECT_GT(dib->biHeight, 0);
            int pages = 0;
            ImgPageCount(h.get(), pages);
            for (int p = 1; p < pages && p < 4; ++p)
                EXPECT_TRUE(ImgSetPage(h.get(), p));
        }
        // Damaged copies: cut short, and with bytes of the middle changed.
        QByteArray scrambled = bytes;
        for (qsizetype i = scrambled.size() / 3; i < scrambled.size() / 3 + 16 && i < scrambled.size(); ++i)
            scrambled[i] = char(scrambled[i] ^ 0x5A);
        for (const QByteArray &bad : {bytes.left(bytes.size() / 2), bytes.left(bytes.size() - 1), scrambled}) {
            TImgPtr damaged(OpenAndLoad(bad, ext));
            if (damaged) {
                const TBitmapInfoHeader *dib = ImgGetDIBPtr(damaged.get());
                ASSERT_NE(dib, nullptr);
                EXPECT_GT(dib->biWidth, 0);
                EXPECT_GT(dib->biHeight, 0);
            }
        }
    }
    std::printf("read %d of %d installed pictures\n", read, int(files.size()));
}

} // namespace
