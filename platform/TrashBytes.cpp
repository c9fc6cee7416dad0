#include "platform/Trash.h"
#include "platform/NativeNames.h"

#include "platform/FileCopy.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Trashing a path whose bytes are not UTF-8. QString cannot hold such a name,
// so QFile::moveToTrash never finds the file; the entry is made here, by the
// bytes, as the freedesktop trash describes it.
namespace Trash {

namespace {

bool MakePrivateFolder(const QByteArray &dir)
{
    struct stat st;
    if (::lstat(dir.constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    return ::mkdir(dir.constData(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Into the home trash, which must be on the file's volume (a trash entry is a
// rename, never a copy). False with nothing changed when it cannot be done.
bool MoveToHomeTrash(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray base = path.mid(slash + 1);
    if (!path.startsWith('/') || base.isEmpty() || base == "." || base == "..")
        return false;
    const QByteArray trash = NativeNames::Encode(HomeTrashPath());
    const QByteArray files = trash + "/files";
    const QByteArray info = trash + "/info";
    if (!MakePrivateFolder(trash) || !MakePrivateFolder(files) || !MakePrivateFolder(info))
        return false;
    struct stat item, place;
    if (::lstat(path.constData(), &item) != 0 || ::stat(files.constData(), &place) != 0
        || item.st_dev != place.st_dev)
        return false;

    // Path= holds the bytes percent-encoded, "/" kept, so any name survives.
    const QByteArray record = "[Trash Info]\nPath=" + path.toPercentEncoding("/") + "\nDeletionDate="
                              + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1()
                              + "\n";
    // The .trashinfo is made exclusively first: it reserves the entry's name.
    for (int n = 1; n < 10000; ++n) {
        const QByteArray name = n == 1 ? base : base + '.' + QByteArray::number(n);
        const QByteArray infoPath = info + '/' + name + ".trashinfo";
        const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        const bool written = WriteAll(fd, record);
        const bool closed = ::close(fd) == 0;
        if (written && closed && FileCopy::RenameNoReplace(path, files + '/' + name)) {
            RecordMove(path, files + '/' + name);
            return true;
        }
        const int e = errno;
        ::unlink(infoPath.constData());
        if (!written || !closed || e != EEXIST)
            return false;
        // A stray item of that name without its .trashinfo: the next name.
    }
    return false;
}

} // namespace

bool MoveToTrash(const QByteArray &nativePath)
{
    // Qt's trash takes text it turns into UTF-8: only a name that is UTF-8.
    const QString path = NativeNames::Decode(nativePath);
    if (!NativeNames::HasEscapes(path))
        return MoveToTrash(path);
    return MoveToHomeTrash(nativePath);
}

} // namespace Trash
