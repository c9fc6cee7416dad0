#pragma once

#include "stealth/CFileSystem.h"

#include <QString>

#include <functional>
#include <vector>

// What happens to stealth drives around opening and over their life: opening
// a container in any state it is found in, changing one drive's password, and
// bringing the passwords of the open drives along when the program password
// changes. The questions go through hooks that the windows install, so the
// engine stays free of widgets; without a hook every question is cancelled.

// Asks for a password under `caption` ("Password", then "Verify Password").
// The edit starts empty: no stored secret is ever filled in. False for Cancel.
using TDrivePasswordPrompt = std::function<bool(const QString &caption, QString &password)>;
void SetDrivePasswordPrompt(TDrivePasswordPrompt prompt);
// Asks through the installed prompt; false for Cancel or when none is installed.
bool AskDrivePassword(const QString &caption, QString &password);

// The three answers of the Update Stealth Drive Password question.
enum class TUpdatePasswordsAnswer { All, Yes, No };
using TUpdatePasswordsQuestion = std::function<TUpdatePasswordsAnswer()>;
void SetUpdatePasswordsQuestion(TUpdatePasswordsQuestion question);

// Opens and mounts a container whether it was closed properly, left open by
// a program that ended without closing it, or written by the previous
// version (stamped current at once). A wrong password raises
// EFSysInvalidPassword "Invalid Password."; no failure changes the file, so a
// caller may retry with other passwords.
TIntf<TCFileSystem> OpenStealthDrive(const QString &containerPath, const QString &password);

// The mounted drives, in mount order.
std::vector<TIntf<TCFileSystem>> MountedStealthDrives();
// The mounted drive with that number, or with that container; none otherwise.
TIntf<TCFileSystem> FindStealthDrive(int driveId);
TIntf<TCFileSystem> FindStealthDriveOf(const QString &containerPath);

// Asks for a new password twice; two different entries change nothing
// ("The passwords do not match.\r\rPassword not changed."). True when the
// drive has the new password (written to its header at once).
bool ChangeDrivePassword(int driveId);

// After the program password changed from `oldPassword` to `newPassword`:
// when drives are open, asks whether to give all of them, only those that
// used the old one, or none the new password. The number of drives changed.
int UpdateDrivePasswords(const QString &oldPassword, const QString &newPassword);
