#pragma once

#include <QString>

#include <bitset>

// The table of file types the program knows: row 0 is "not an image", row 1 the
// stealth container, rows 2..20 the picture extensions. An item's file type is
// its row index.

constexpr int kFileTypeCount = 21;
constexpr int kNonImageFileType = 0;
constexpr int kStealthFileType = 1;
constexpr int kFirstImageFileType = 2;
constexpr int kLastImageFileType = 20;

struct TFileExtentionInfo {
    const char *Extention;   // without dot, upper case
    const char *Description; // "JPEG", "Windows BMP", ...
    int IconResource;        // icon group number; 999 names no group
    int IconIndex;           // position of the icon group in resource order
};

// Row `index` of the table; an index outside 0..20 gives row 0.
const TFileExtentionInfo &FileExtentionInfo(int index);

// "Glimora " + description + " Image" for the image rows 2..20; empty otherwise.
QString FileTypeName(int index);

// Row of an extension (a leading dot is allowed), compared without case, searching
// rows 20 down to 1; 0 when none matches.
int FileTypeOfExtension(const QString &extWithoutDot);

// True when the extension (with or without its dot) is one of the 19 image rows.
bool IsImageExtension(const QString &ext);

// True when the last dot-suffix of the file name or path is an image extension.
bool IsImageFileName(const QString &fileName);

// Position of an icon group in the program's resource order: MAINICON (0), then
// 100, 103, 104, ... 116. Groups that do not exist give 0.
int IconIndexOfResource(int iconResource);

// ----------------------------------------------------------------- /Reg: letters

// A set of row indexes selected for registration.
using TFileTypeSet = std::bitset<kFileTypeCount>;

// Option bits of a registration.
constexpr int kRegBrowseVerb = 1;    // "Browse with Glimora" on folders
constexpr int kRegSlideShowVerb = 2; // "Start Glimora SlideShow" on folders

// Reads the letters after the fifth character of a "/Reg:" argument (case does not
// matter; order and duplicates are harmless; unknown characters are ignored).
// A..K add table rows, "1" and "2" add option bits. Row 1 is always in the set.
// `types` and `options` are replaced, not merged.
void ParseRegLetters(const QString &arg, TFileTypeSet &types, int &options);
