#include "platform/RegularFile.h"
#include "platform/NativeNames.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile {

namespace {

// EISDIR for a folder, EINVAL for every other kind that is not a regular file.
int KindError(mode_t mode)
{
    return S_ISDIR(mode) ? EISDIR : EINVAL;
}

int Fail(int error, QString *why)
{
    if (why)
        *why = ErrorText(error);
    errno = error;
    return -1;
}

} // namespace

int Open(const QByteArray &nativePath, int flags, mode_t createMode, QString *why)
{
    if (nativePath.isEmpty())
        return Fail(ENOENT, why);
    // Looked at first so that a device is not even opened (opening one can
    // have effects of its own); fstat below settles it for the file we got.
    struct stat st;
    const int looked = (flags & O_NOFOLLOW) ? ::lstat(nativePath.constData(), &st) : ::stat(nativePath.constData(), &st);
    if (looked == 0 && !S_ISREG(st.st_mode))
        return Fail(KindError(st.st_mode), why);

    int fd;
    do
        fd = ::open(nativePath.constData(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, createMode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Fail(errno, why);
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return Fail(e, why);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Fail(KindError(st.st_mode), why);
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        const int e = errno;
        ::close(fd);
        return Fail(e, why);
    }
    return fd;
}

QString ErrorText(int error)
{
    if (error == EINVAL)
        return QStringLiteral("It is not a regular file.");
    return QString::fromLocal8Bit(std::strerror(error));
}

bool OpenFile(QFile &file, QIODevice::OpenMode mode, QString *why)
{
    const int flags = (mode & QIODevice::WriteOnly) ? O_RDWR : O_RDONLY;
    const int fd = Open(NativeNames::Encode(file.fileName()), flags, 0600, why);
    if (fd < 0)
        return false;
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (why)
            *why = file.errorString();
        return false;
    }
    return true;
}

} // namespace RegularFile
