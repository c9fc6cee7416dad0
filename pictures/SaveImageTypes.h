#pragma once

#include <QString>

// The picture types the editor's "Save Image As" offers, by index 0..7:
// bmp, dcx, fmf, GIF, jpeg, jpg, png, tif.
constexpr int kSaveTypeCount = 8;
constexpr int kSaveTypeDefault = 5; // "Jpg (*.jpg)"

// The caption of the type's entry in the list.
QString SaveTypeCaption(int type);
// The type's extension with its dot, as written on a saved file (".bmp").
QString SaveTypeExtension(int type);
// The type preselected for a file with this extension (with its dot). The
// comparison is exact: ".JPG" is not ".jpg" and falls back to the default.
int SaveTypeForExtension(const QString &extension);
// The name with its extension (the text from its last dot, not a leading
// one) replaced by the type's.
QString WithSaveTypeExtension(const QString &name, int type);
