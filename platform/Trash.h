#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The freedesktop trash: what "delete with undo" and "empty the recycle bin"
// mean on a Linux desktop.
//
// The trash is shared with every other program of the desktop, so emptying
// it here removes only what this program put there. Each of its moves is
// written to a record in the data folder (the trash folder, the entry's name,
// the path it came from and the bytes of the .trashinfo it made); an entry
// counts as ours only while its .trashinfo still holds those bytes.
namespace Trash {

// Moves a file or folder (a link itself, never its target) into the trash of
// its volume, with its .trashinfo record, and records the move as ours. False
// when it could not be moved; nothing changed then. `inTrash`, when given,
// receives where the item now lies (the entry under the trash's "files").
bool MoveToTrash(const QString &path, QString *inTrash = nullptr);

// The user's home trash: $XDG_DATA_HOME/Trash.
QString HomeTrashPath();

// The record of our moves: "Trashed.lst" in the data folder.
QString RecordPath();

// How many of our entries are still in the trash. Each call first tidies the
// record: entries no longer in the trash (restored or removed by anyone) are
// dropped, and so is the leftover .trashinfo of an item taken back out of it.
int OwnEntryCount();

// For each original path, where the latest of our moves of it lies in the
// trash (its entry under "files"); empty when none of them is still there.
QStringList OwnEntriesFor(const QStringList &originalPaths);

// Removes our entries (item and .trashinfo) for good and leaves every other
// entry alone: links are removed, never followed, and a trash whose "files"
// or "info" is itself a link is not touched. True when none of ours is left.
bool EmptyOwnEntries();

// MoveToTrash for a path given as its bytes, which need not be UTF-8. Such a
// name goes to the home trash when it is on the same volume; its .trashinfo
// Path= holds the bytes percent-encoded. The move is recorded as ours.
bool MoveToTrash(const QByteArray &nativePath);

// Records a move into the trash made by bytes: the item came from `original`
// and lies at `entry` (below the trash's "files").
void RecordMove(const QByteArray &original, const QByteArray &entry);

} // namespace Trash
