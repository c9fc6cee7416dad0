#pragma once

#include "platform/FileCopy.h"

#include <QByteArray>

// Walking a folder on the disk for a copy into a place that holds no links
// (a stealth drive). Every folder is opened relative to its parent's
// descriptor, so no depth runs into the system's path limit; a link is never
// followed into a folder and no folder (device and inode) is entered twice.
namespace TreeWalk {

class IVisitor {
public:
    virtual ~IVisitor() = default;
    // The folder `name` inside the current one. False leaves it out (the
    // visitor has said why); true walks it, then calls LeaveFolder.
    virtual bool EnterFolder(const QByteArray &name, const QByteArray &path) = 0;
    virtual void LeaveFolder() = 0;
    // A regular file, or a link to one, open for reading at `fd` (the walk's,
    // closed after the call). `path` is its full path as bytes, which may be
    // longer than the system takes.
    virtual void File(const QByteArray &name, int fd, const QByteArray &path) = 0;
    // An entry that is left out; `error` is the errno of Unreadable.
    virtual void Skipped(const QByteArray &path, FileCopy::TSkipReason why, int error) = 0;
};

// Walks what the folder `folder` holds (not a link; the folder itself is the
// caller's). Names come in byte order. What the visitor throws passes
// through; a folder that cannot be opened at all gives false with errno set.
bool WalkFolder(const QByteArray &folder, IVisitor &visitor);

} // namespace TreeWalk
