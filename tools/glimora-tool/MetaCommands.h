#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

// The metadata commands of the tool: `meta FILE` prints a picture's record
// (looked up by content in the store of the file's place: the shared cache,
// or the stealth drive it lies in) and sets its description and keywords;
// `cache compact` compacts the shared cache.
namespace MetaCommands {

bool Handles(const QString &command);
QString Usage();
int Run(const QString &command, const QStringList &args, QTextStream &out, QTextStream &err);

} // namespace MetaCommands
