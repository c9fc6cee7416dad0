/*
 * Opens drives by trying passwords in a fixed order, and finds the container part of stealth
 * paths. TryOpen turns only EFSysInvalidPassword into false, so every other error reaches the
 * caller. ContainerInUse checks the mounted drives, then probes the file with a non-blocking
 * exclusive flock. OpenDriveOfPath uses the installed opener hook when there is one, and otherwise
 * falls back to the password attempts with OpenStealthDrive.
 */
#include "stealth/DriveOpening.h"

#include "filesys/FSErrors.h"
#include "platform/NativeNames.h"
#include "platform/RegularFile.h"
#include "services/AppPassword.h"
#include "stealth/DriveLifeCycle.h"

#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

TDriveOfPathOpener g_opener;

// One try; false for a wrong password, every other error passes on.
bool TryOpen(const TDriveOpen &open, const QString &password)
{
    try {
        open(password);
        return true;
    } catch (const EFSysInvalidPassword &) {
        return false;
    }
}

} // namespace

TDriveOpenOutcome OpenWithPasswordAttempts(const QString &containerPath, const TDriveOpen &open)
{
    // The empty password comes first, so a drive without a password opens without any prompt.
    if (TryOpen(open, QString()))
        return TDriveOpenOutcome::Opened;
    const QString program = AppPasswordClearText();
    // The program password is tried only when it is known in this run (non-empty).
    if (!program.isEmpty() && TryOpen(open, program))
        return TDriveOpenOutcome::Opened;
    QString typed;
    if (!AskDrivePassword(QStringLiteral("Stealth Drive: ") + containerPath, typed))
        return TDriveOpenOutcome::Cancelled;
    // The typed password gets a single try; it is not asked for again.
    return TryOpen(open, typed) ? TDriveOpenOutcome::Opened : TDriveOpenOutcome::WrongPassword;
}

QString ContainerOfStealthPath(const QString &path)
{
    // Only a "?" at the end or before "/" splits the path, and q > 0 keeps a leading "?" from
    // naming an empty container. In "/d/x.tc?/a?b/c" the first "?" yields "/d/x.tc"; the second,
    // followed by "b", is skipped.
    for (qsizetype q = path.indexOf(QLatin1Char('?')); q > 0; q = path.indexOf(QLatin1Char('?'), q + 1)) {
        if (q + 1 < path.size() && path.at(q + 1) != QLatin1Char('/'))
            continue;
        const QString container = path.left(q);
        const QFileInfo info(container);
        if (info.isFile())
            return container;
    }
    return {};
}

bool ContainerInUse(const QString &containerPath)
{
    if (FindStealthDriveOf(containerPath))
        return true;
    const int fd = RegularFile::Open(NativeNames::Encode(containerPath), O_RDONLY);
    if (fd < 0)
        return false;
    bool held = false;
    // EWOULDBLOCK means another holder has the lock. Any other flock error counts as not held, and
    // a lock obtained here is released at once.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        held = errno == EWOULDBLOCK;
    else
        ::flock(fd, LOCK_UN);
    ::close(fd);
    return held;
}

void SetDriveOfPathOpener(TDriveOfPathOpener opener)
{
    g_opener = std::move(opener);
}

bool OpenDriveOfPath(const QString &path)
{
    const QString container = ContainerOfStealthPath(path);
    // A path with no container lies on the disk, so there is nothing to open.
    if (container.isEmpty())
        return true;
    if (FindStealthDriveOf(container))
        return true;
    if (g_opener)
        return g_opener(container);
    return OpenWithPasswordAttempts(container, [&container](const QString &password) {
               OpenStealthDrive(container, password);
           }) == TDriveOpenOutcome::Opened;
}
