#pragma once

#include <QByteArray>
#include <QtGlobal>

// What tells one state of a file from another without reading it: the file
// (device, inode) and its size and modification and change times to the
// nanosecond. Any write to the file moves its change time, which no program
// can set back, so an unchanged identity means unchanged content, provided
// the identity was taken a while after the last write (the file system's
// clock ticks coarsely; see IsSettled).
struct TFileIdentity {
    quint64 Device = 0;
    quint64 Inode = 0;
    qint64 Size = 0;
    qint64 ModifiedNs = 0;
    qint64 ChangedNs = 0;
    bool operator==(const TFileIdentity &) const = default;
};

namespace FileIdentity {

// The identity of the regular file at `nativePath` (links followed); false
// for anything missing or not a regular file.
bool Of(const QByteArray &nativePath, TFileIdentity &identity);

// The wall clock in nanoseconds, on the file system's time scale.
qint64 NowNs();

// Whether `identity`, taken at `takenNs`, was last changed at least
// `marginNs` before: only then can a later write not share its times.
bool IsSettled(const TFileIdentity &identity, qint64 takenNs, qint64 marginNs);

} // namespace FileIdentity
