#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <sys/types.h>

class QFile;

// Opening files the program reads as data (pictures, settings, keywords,
// containers) only when they are regular files. A FIFO would block the open or
// the reads forever and a device such as /dev/zero never ends, so neither is
// ever read.
namespace RegularFile {

// Opens `nativePath` with `flags` (O_RDONLY, O_RDWR, O_CREAT ...; O_CLOEXEC
// and O_NOCTTY are always added). Links are followed unless `flags` holds
// O_NOFOLLOW. The file is opened non-blocking, checked with fstat, then made
// blocking again. Returns the descriptor, or -1 with errno set: EISDIR for a
// folder, EINVAL for anything else that is not a regular file. `why`, when
// given, receives the reason as text (see ErrorText).
int Open(const QByteArray &nativePath, int flags, mode_t createMode = 0600, QString *why = nullptr);

// The reason for an Open failure with errno `error`.
QString ErrorText(int error);

// Opens `file` (its fileName()) through Open. `mode` is ReadOnly or
// ReadWrite. False with `why` set when it cannot be opened.
bool OpenFile(QFile &file, QIODevice::OpenMode mode, QString *why = nullptr);

} // namespace RegularFile
