#pragma once

#include <QStringList>
#include <QTextStream>

// `thumbs [--size WxH] [--jobs N] FOLDER`: runs the program's own metadata
// loaders over every picture of a folder (on the disk or inside a stealth
// drive), N at once (default: one per processor core), so each picture's
// record and thumbnail land in the cache as the browser would leave them.
// Prints `made=N found=N failed=N`: thumbnails decoded now, records that
// already had a thumbnail of the right size, and pictures that could not be
// read or decoded. Exit code 0 when none failed, 1 otherwise, 2 when the
// command was misused.
namespace ThumbCommands {

bool Handles(const QString &command);
// `args` follow the word "thumbs".
int Run(const QStringList &args, QTextStream &out, QTextStream &err);
QString Usage();

} // namespace ThumbCommands
