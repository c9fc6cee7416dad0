#pragma once

#include <QString>

#include <functional>

// Opening a stealth drive the way the program does everywhere: first with no
// password, then with the program password when it was typed in this run,
// then with the password the user types under "Stealth Drive: PATH". Only a
// wrong password leads to the next try; any other failure (a damaged, locked
// or unreadable container) reaches the caller with its own error, so it is
// never shown as a wrong password.

enum class TDriveOpenOutcome {
    Opened,
    // The user cancelled the password window.
    Cancelled,
    // The typed password was wrong too.
    WrongPassword,
};

// `open` mounts the drive with the given password and throws on failure
// (EFSysInvalidPassword for a wrong one). Passwords are handed to it only.
using TDriveOpen = std::function<void(const QString &password)>;
TDriveOpenOutcome OpenWithPasswordAttempts(const QString &containerPath, const TDriveOpen &open);

// The container part of a stealth path: the text before a "?" that ends the
// path or is followed by "/", when it names a regular file; empty otherwise.
QString ContainerOfStealthPath(const QString &path);

// Whether another open of the container would be refused: it is open as a
// drive, in this program or in another one (its lock is held).
bool ContainerInUse(const QString &containerPath);

// For windows below the browser (the slide show): makes sure the drive a
// stealth path lies on is open, opening it with the attempts above when it
// is not. The browser installs the opener that also adds its menu items and
// recent entry; without one the drive is opened and mounted as it is. True
// when the path is on the disk or its drive is open afterwards.
using TDriveOfPathOpener = std::function<bool(const QString &containerPath)>;
void SetDriveOfPathOpener(TDriveOfPathOpener opener);
bool OpenDriveOfPath(const QString &path);
