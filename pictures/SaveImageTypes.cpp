/*
 * Turns a save-type index into its list caption and extension using one fixed table, and turns an
 * extension back into an index by exact comparison. An index out of range and an unmatched
 * extension both fall back to kSaveTypeDefault, so every lookup lands on a table entry.
 */
#include "pictures/SaveImageTypes.h"

namespace {

struct TSaveType {
    const char *caption;
    const char *extension;
};

constexpr TSaveType kTypes[kSaveTypeCount] = {
    {"Windows Bitmap (*.bmp)", ".bmp"},
    {"DCX Files (*.dcx)", ".dcx"},
    {"FaxMan Fax File (*.fmf)", ".fmf"},
    {"CompuServe Gif (*.GIF)", ".gif"},
    {"Jpeg (*.jpeg)", ".jpeg"},
    {"Jpg (*.jpg)", ".jpg"},
    {"PNG Images (*.png)", ".png"},
    {"Tag Image File Format (*.tif)", ".tif"},
};

// An index outside 0..kSaveTypeCount-1, such as -1 or 8, becomes kSaveTypeDefault.
int Valid(int type) { return type >= 0 && type < kSaveTypeCount ? type : kSaveTypeDefault; }

} // namespace

QString SaveTypeCaption(int type) { return QString::fromLatin1(kTypes[Valid(type)].caption); }

QString SaveTypeExtension(int type) { return QString::fromLatin1(kTypes[Valid(type)].extension); }

int SaveTypeForExtension(const QString &extension)
{
    for (int i = 0; i < kSaveTypeCount; ++i)
        if (extension == QLatin1String(kTypes[i].extension))
            return i;
    return kSaveTypeDefault;
}

QString WithSaveTypeExtension(const QString &name, int type)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // A name whose only dot is its first character, such as ".hidden", keeps its whole text as the
    // base. So ".hidden" with type 0 gives ".hidden.bmp", while "photo.gif" with type 0 gives
    // "photo.bmp".
    const QString base = dot > 0 ? name.left(dot) : name;
    return base + SaveTypeExtension(type);
}
