#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <sys/types.h>

// Copying, replacing and removing files on a POSIX file system by native
// (byte) paths. Every function answers false with errno set on failure.
namespace FileCopy {

// The process's file-creation mask, read without changing it.
mode_t CurrentUmask();

// Creates a unique hidden temporary file beside `path` (same folder), mode
// 0600; its path goes to `tempPath`. The descriptor, or -1.
int CreateTempBeside(const QByteArray &path, QByteArray &tempPath);

// Copies the whole content of `in` into the empty file `out`, 64-bit, to the
// end of the data; holes stay holes. The size copied, or -1.
qint64 CopyContent(int in, int out);

// Why a copy left an entry out.
enum class TSkipReason {
    NotRegular, // a FIFO, a device or a socket: copies take files and folders only
    FolderLink, // a link to a folder, where links cannot be kept
    BrokenLink, // a link that leads nowhere, where links cannot be kept
    Revisited,  // a folder the copy has already entered
    Unreadable, // an error (errno) on this entry alone, such as a path too long
};

// Tells that `path` was left out of a copy, and why.
using TSkipFn = std::function<void(const QByteArray &path, TSkipReason why, int error)>;

// The message for an entry left out: "<path> was not copied: <reason>."
QString SkipText(const QByteArray &path, TSkipReason why, int error);

// Copies one entry: a regular file's content (through a temporary beside
// `dst`, renamed into place only when complete), a link as a link, a folder
// with everything in it (merged into an existing folder). Modes and
// modification times are kept. An existing `dst` is replaced only when
// `replace` is set (else EEXIST); a folder merges into an existing folder
// either way. `between` runs before each file of a folder and may throw to
// stop the copy; what was copied stays. What is neither a file, a link nor a
// folder (a FIFO, a device) is never copied, nor is an entry whose path is too
// long for the system: each goes to `skip`, and the rest is copied (without
// `skip` the copy fails, EINVAL or ENAMETOOLONG).
bool CopyEntry(const QByteArray &src, const QByteArray &dst, bool replace,
               const std::function<void()> &between = {}, const TSkipFn &skip = {});

// Moves an entry: a rename on the same file system (an existing file is
// replaced, a folder merged into an existing folder), else a copy and, only
// when the whole copy arrived with nothing skipped, removal of the source.
bool MoveEntry(const QByteArray &src, const QByteArray &dst, const std::function<void()> &between = {},
               const TSkipFn &skip = {});

// Removes a file, a link (never its target) or a folder with all it holds.
bool RemoveTree(const QByteArray &path);

// Renames without ever replacing an existing name (EEXIST when it is taken).
bool RenameNoReplace(const QByteArray &from, const QByteArray &to);

// The same file (device and inode) under both paths; links are followed.
bool SameFile(const QByteArray &a, const QByteArray &b);

} // namespace FileCopy
