#pragma once

#include <QByteArray>
#include <QString>

// The freedesktop trash: what "delete with undo" and "empty the recycle bin"
// mean on a Linux desktop.
namespace Trash {

// Moves a file or folder (a link itself, never its target) into the trash of
// its volume, with its .trashinfo record. False when it could not be moved;
// nothing changed then.
bool MoveToTrash(const QString &path);

// The user's home trash: $XDG_DATA_HOME/Trash.
QString HomeTrashPath();

// Removes everything in the home trash's "files" and "info" folders and
// nothing else: links are removed, never followed, and a "files" or "info"
// that is itself a link is left alone. True when both are empty afterwards
// (a home trash that does not exist is empty).
bool EmptyHomeTrash();

// The same for a path given as its bytes, which need not be UTF-8. Such a
// name goes to the home trash when it is on the same volume; its .trashinfo
// Path= holds the bytes percent-encoded.
bool MoveToTrash(const QByteArray &nativePath);

} // namespace Trash
