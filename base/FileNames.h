#pragma once

#include <QString>

// Checks of names typed by the user or read from outside before they become
// part of a path, and folder helpers.

// The text that explains why the name cannot be a file name; empty when it can.
// Refused: an empty name, "." and "..", the characters \ / : * ? " < > | and NUL.
QString FileNameError(const QString &name);

// FileNameError() without a message, for engine code.
bool IsValidFileName(const QString &name);

// Shows FileNameError() in an information box without a sound and returns
// false; true when the name is fine.
bool ValidFileName(const QString &name);

// The path exists and is a folder (a link to a folder counts).
bool DirectoryExists(const QString &path);

// Makes the folder and every missing parent ('/' paths; a trailing '/' is
// ignored). True when the folder exists afterwards. An empty path raises
// Exception("Unable to create directory").
bool ForceDirectories(const QString &path);
