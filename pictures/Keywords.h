#pragma once

#include "filesys/KeywordSet.h"

#include <QString>
#include <QStringList>

// The program-wide keyword names. There are always exactly 256 keywords; the
// names live in "Keywords.qv" in the data folder, one per line (UTF-8, CR LF
// line ends), line i naming keyword i. Renaming a keyword there renames it on
// every picture at once, since records store only the numbers.

// The keywords file: DataFolder()/Keywords.qv.
QString KeywordsFilePath();

// "Keyword 0" .. "Keyword 255".
QString DefaultKeywordName(int index);

// Start-up: reads the file into the name list; when there is none, the list
// gets the default names and they are written to a new file. A refused file
// is kept aside and replaced by the default names (TakeKeywordsProblem).
void LoadKeywords();
// Reads the file again (after the names were edited and saved). A missing
// file is handled as at start-up.
void ReloadKeywords();
// Writes `names` (padded or cut to 256) to the file and takes them as the
// name list. False when a name is longer than 1024 bytes of UTF-8 or the file
// cannot be written; the list is then left as it was.
bool SaveKeywords(const QStringList &names);

// The names read from the keywords file, always 256 of them: missing lines get
// their default name and lines past the 256th are ignored. `exists` tells
// whether there was a file; without one the result is empty. A file larger
// than 256 names of 1024 bytes each can hold (256.5 KiB), or one that is no
// plain file, is refused like a damaged one: the default names.
QStringList ReadKeywordsFile(bool *exists = nullptr);
// What was wrong with the keywords file when it was loaded (a refused file
// is kept as "Keywords.qv.broken" and the default names are written), handed
// out once; empty when nothing was.
QString TakeKeywordsProblem();

// The name of keyword `index`; empty outside 0..255. Loads the list on first
// use when start-up has not.
QString KeywordName(int index);
int KeywordCount();

// The names of the set's keywords in number order, joined with ", " (the list
// view's Keywords column).
QString KeywordNamesOf(const TKeywordSet &keywords);

// Finding and arranging: a picture matches when it has at least one of the
// wanted keywords.
bool KeywordsMatch(const TKeywordSet &picture, const TKeywordSet &wanted);
