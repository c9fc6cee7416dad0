#include "base/FileTypes.h"

#include <array>

namespace {

// The icon groups in resource order; an icon's index is its position here.
// Groups 101 and 102 do not exist. 0 stands for MAINICON.
constexpr std::array<int, 16> kIconGroupOrder = {0,   100, 103, 104, 105, 106, 107, 108,
                                                 109, 110, 111, 112, 113, 114, 115, 116};

constexpr int IconIndexOf(int iconResource)
{
    if (iconResource == 0)
        return 0; // MAINICON has no number; never matched by a row
    for (std::size_t i = 1; i < kIconGroupOrder.size(); ++i)
        if (kIconGroupOrder[i] == iconResource)
            return static_cast<int>(i);
    return 0;
}

constexpr TFileExtentionInfo Row(const char *ext, const char *description, int iconResource)
{
    return {ext, description, iconResource, IconIndexOf(iconResource)};
}

// Icon indexes are derived from the group order when the table is built, so the
// numbers above are the only thing to keep in step with the resources.
constexpr std::array<TFileExtentionInfo, kFileTypeCount> kFileTypes = {{
    Row(":::", "Non Image", 999),
    Row("SPF", "Stealth", 100),
    Row("BMP", "Windows BMP", 116),
    Row("DIB", "Windows DIB", 105),
    Row("RLE", "Windows RLE", 113),
    Row("PCX", "PCX", 111),
    Row("DCX", "MultiPage PCX", 104),
    Row("TIF", "TIFF", 115),
    Row("TIFF", "TIFF", 115),
    Row("GIF", "GIF", 107),
    Row("FPX", "FlashPix", 106),
    Row("TGA", "Targa", 114),
    Row("IMG", "IMG", 108),
    Row("JPG", "JPEG", 109),
    Row("JPE", "JPEG", 109),
    Row("JPEG", "JPEG", 109),
    Row("JIF", "JPEG", 109),
    Row("JFIF", "JPEG", 109),
    Row("WPG", "WPG", 103),
    Row("PCD", "PhotoCD", 110),
    Row("PNG", "PNG", 112),
}};

const std::array<QString, kFileTypeCount> &TypeNames()
{
    static const std::array<QString, kFileTypeCount> names = [] {
        std::array<QString, kFileTypeCount> n;
        for (int i = kFirstImageFileType; i <= kLastImageFileType; ++i)
            n[i] = QStringLiteral("Glimora ") + QLatin1String(kFileTypes[i].Description) +
                   QStringLiteral(" Image");
        return n;
    }();
    return names;
}

QStringView WithoutDot(const QString &ext)
{
    QStringView v(ext);
    if (v.startsWith(QLatin1Char('.')))
        v = v.mid(1);
    return v;
}

// Rows selected by each "/Reg:" letter A..K.
struct TLetterRows {
    char Letter;
    int First;
    int Last;
};
constexpr std::array<TLetterRows, 11> kLetterRows = {{
    {'A', 2, 4},   // BMP, DIB, RLE
    {'B', 5, 6},   // PCX, DCX
    {'C', 7, 8},   // TIF, TIFF
    {'D', 9, 9},   // GIF
    {'E', 10, 10}, // FPX
    {'F', 11, 11}, // TGA
    {'G', 12, 12}, // IMG
    {'H', 13, 17}, // JPG, JPE, JPEG, JIF, JFIF
    {'I', 18, 18}, // WPG
    {'J', 19, 19}, // PCD
    {'K', 20, 20}, // PNG
}};

} // namespace

const TFileExtentionInfo &FileExtentionInfo(int index)
{
    if (index < 0 || index >= kFileTypeCount)
        index = kNonImageFileType;
    return kFileTypes[index];
}

QString FileTypeName(int index)
{
    if (index < kFirstImageFileType || index > kLastImageFileType)
        return {};
    return TypeNames()[index];
}

int FileTypeOfExtension(const QString &extWithoutDot)
{
    const QStringView ext = WithoutDot(extWithoutDot);
    if (ext.isEmpty())
        return kNonImageFileType;
    for (int i = kLastImageFileType; i >= 1; --i)
        if (ext.compare(QLatin1String(kFileTypes[i].Extention), Qt::CaseInsensitive) == 0)
            return i;
    return kNonImageFileType;
}

bool IsImageExtension(const QString &ext)
{
    return FileTypeOfExtension(ext) >= kFirstImageFileType;
}

bool IsImageFileName(const QString &fileName)
{
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < slash)
        return false;
    return IsImageExtension(fileName.mid(dot + 1));
}

int IconIndexOfResource(int iconResource)
{
    return IconIndexOf(iconResource);
}

void ParseRegLetters(const QString &arg, TFileTypeSet &types, int &options)
{
    types.reset();
    options = 0;
    types.set(kStealthFileType);
    const QString letters = arg.toUpper().mid(5);
    for (const QChar c : letters) {
        if (c == QLatin1Char('1')) {
            options |= kRegBrowseVerb;
            continue;
        }
        if (c == QLatin1Char('2')) {
            options |= kRegSlideShowVerb;
            continue;
        }
        for (const TLetterRows &l : kLetterRows)
            if (c == QLatin1Char(l.Letter))
                for (int i = l.First; i <= l.Last; ++i)
                    types.set(i);
    }
}
