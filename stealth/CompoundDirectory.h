#pragma once

#include "filesys/Stream.h"
#include "stealth/CompoundFormat.h"

#include <QString>

#include <vector>

// Names of entries and the directory stream of a folder.

// Whether a name may be stored: not empty, not "." or "..", no '/' or NUL,
// and at most 260 bytes of UTF-8.
bool IsValidEntryName(const QString &name);
// Stores the name, the rest of the field zeroed; EFSysInvalidPath
// "Invalid File Name "%s"" when it may not be stored.
void SetEntryName(TCompoundEntry &entry, const QString &name);
// The name up to its NUL (the whole field when there is none).
QString EntryName(const TCompoundEntry &entry);
bool EntryInUse(const TCompoundEntry &entry);
// A free slot, or an entry whose name is NUL-terminated within its field and
// valid.
bool EntryNameSound(const TCompoundEntry &entry);

// Reads a folder's directory: the 4-byte count, then that many entries, each
// slot field set to its position. `size` is the folder entry's size; a count
// that does not fit it, a stream that ends early or a bad name gives
// ECompoundFormatError.
std::vector<TCompoundEntry> ReadDirectory(TStream &directory, qint64 size);
