/*
 * Holds the two question hooks in file-level globals and builds the drive operations on the
 * file-system registry. MountedStealthDrives walks the registry's chain and keeps only the stealth
 * drives; both Find functions search that list. ChangeDrivePassword asks for the password twice
 * through the prompt hook. UpdateDrivePasswords asks the question hook once and then sets the new
 * password on each chosen drive.
 */
#include "stealth/DriveLifeCycle.h"

#include "filesys/FileSystem.h"
#include "services/ErrorLog.h"
#include "base/Messages.h"

#include <QDir>
#include <QFileInfo>

namespace {

TDrivePasswordPrompt g_prompt;
TUpdatePasswordsQuestion g_question;

} // namespace

bool AskDrivePassword(const QString &caption, QString &password)
{
    // Cleared first, so a cancelled or missing prompt never hands back earlier text.
    password.clear();
    return g_prompt && g_prompt(caption, password);
}

void SetDrivePasswordPrompt(TDrivePasswordPrompt prompt)
{
    g_prompt = std::move(prompt);
}

void SetUpdatePasswordsQuestion(TUpdatePasswordsQuestion question)
{
    g_question = std::move(question);
}

TIntf<TCFileSystem> OpenStealthDrive(const QString &containerPath, const QString &password)
{
    // The container layer takes every state as it is: an open flag left set
    // is simply set again, an older version is stamped current on open.
    return TCFileSystem::Open(containerPath, password, true);
}

std::vector<TIntf<TCFileSystem>> MountedStealthDrives()
{
    std::vector<TIntf<TCFileSystem>> out;
    TFileSystem *registry = TFileSystem::Instance();
    if (!registry)
        return out;
    // The chain runs from First through GetNext; the dynamic_cast drops file systems that are not
    // stealth drives.
    for (TIntf<IFileSystem> fs = registry->First(); fs; fs = fs->GetNext())
        if (auto *drive = dynamic_cast<TCFileSystem *>(fs.get()))
            out.emplace_back(drive);
    return out;
}

TIntf<TCFileSystem> FindStealthDrive(int driveId)
{
    for (const TIntf<TCFileSystem> &drive : MountedStealthDrives())
        if (drive->GetDriveId() == driveId)
            return drive;
    return {};
}

TIntf<TCFileSystem> FindStealthDriveOf(const QString &containerPath)
{
    // Relative and dotted paths are made absolute and clean before comparing, so "a/../b.tc" run
    // from /home/x matches /home/x/b.tc.
    const QString path = QDir::cleanPath(QFileInfo(containerPath).absoluteFilePath());
    for (const TIntf<TCFileSystem> &drive : MountedStealthDrives())
        if (drive->ContainerPath() == path)
            return drive;
    return {};
}

bool ChangeDrivePassword(int driveId)
{
    TIntf<TCFileSystem> drive = FindStealthDrive(driveId);
    if (!drive)
        return false;
    QString first;
    if (!AskDrivePassword(QStringLiteral("Password"), first))
        return false;
    QString second;
    if (!AskDrivePassword(QStringLiteral("Verify Password"), second))
        return false;
    // Mismatching entries leave the drive's password unchanged.
    if (first != second) {
        ShowInfo(QStringLiteral("The passwords do not match.\r\rPassword not changed."));
        return false;
    }
    drive->Disk().SetPassword(first);
    ShowStatus(QStringLiteral("Stealth Drive Password Changed"));
    return true;
}

int UpdateDrivePasswords(const QString &oldPassword, const QString &newPassword)
{
    const std::vector<TIntf<TCFileSystem>> drives = MountedStealthDrives();
    if (drives.empty())
        return 0;
    // Without a hook the answer counts as No, so nothing changes.
    const TUpdatePasswordsAnswer answer = g_question ? g_question() : TUpdatePasswordsAnswer::No;
    if (answer == TUpdatePasswordsAnswer::No)
        return 0;
    int changed = 0;
    for (const TIntf<TCFileSystem> &drive : drives) {
        // Yes changes only drives that accept the old password; All changes every drive. With
        // three drives, two of them on the old password, Yes returns 2 and All returns 3.
        if (answer == TUpdatePasswordsAnswer::Yes && !drive->Disk().CheckPassword(oldPassword))
            continue;
        drive->Disk().SetPassword(newPassword);
        ++changed;
    }
    return changed;
}
