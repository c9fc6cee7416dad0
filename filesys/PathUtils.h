#pragma once

#include <QString>
#include <QStringList>

// Path routines of the file-system layer. Paths use '/'. A stealth path is the
// container's full path, '?', '/', then the inner path:
// "/home/ann/Private.spf?/Trips/Beach.jpg".
//
// These work on the text only; whether a path really lies inside a mounted
// stealth drive is the registry's to say (TFileSystem::IsStealthPath).

// Collapses runs of '/' into one and drops a final '/', except for the root
// "/" and a final '/' right after '?' (the root of a stealth drive). A
// backslash is an ordinary name character here and is left alone. An empty
// path stays empty.
QString NormalizePath(const QString &path);

// The same rules for every entry, except that a final '/' is kept.
void NormalizePathList(QStringList &paths);

// The form shown to the user: "/home/ann/Private.spf?/Trips/Beach.jpg" becomes
// "Private:/Trips/Beach.jpg", a drive root "Private:/". A path without '?' is
// unchanged. Inner names never hold '?', so the last one ends the drive name.
QString StealthDisplayPath(const QString &path);

// The folder part with its final '/': "/a/b.jpg" gives "/a/", "b.jpg" gives "".
QString ExtractFilePath(const QString &path);
// The folder part without its final '/', except where that '/' is the root of
// the disk or of a stealth drive: "/a/b.jpg" gives "/a", "/b.jpg" gives "/",
// "/x/P.spf?/b.jpg" gives "/x/P.spf?/". The folder of "/" is "/" itself.
QString ExtractFileDir(const QString &path);
// The last name: everything after the last '/'.
QString ExtractFileName(const QString &path);
// folder + '/' + name, without doubling a '/' already at the end of the
// folder; an empty folder (the root of a stealth drive's inner paths) gives
// the name alone.
QString JoinPath(const QString &folder, const QString &name);
