#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class IFSItem;

// Copies a folder of the disk into a folder of another file system (a
// stealth drive), which holds no links: a link to a file brings the file's
// content; a link to a folder, a link that leads nowhere, a FIFO, a device or
// a socket is left out, and no folder is entered twice. The walk goes by
// folder descriptors, so trees deeper than the system's path limit are copied
// whole. `name` is the new folder's name in `target` (an existing folder
// there is merged into). `between` runs before each entry and may throw to
// stop. Returns one message per entry left out, naming it; errors of the
// target file system pass through.
QStringList CopyDiskFolderInto(const QByteArray &folder, IFSItem *target, const QString &name,
                               const std::function<void()> &between);
