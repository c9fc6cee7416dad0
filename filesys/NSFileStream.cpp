#include "filesys/NSFileStream.h"
#include "filesys/FSErrors.h"
#include "platform/NativeNames.h"

#include "filesys/NSFileSystem.h"
#include "platform/FileCopy.h"
#include "platform/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString ErrorText(int e)
{
    return QString::fromLocal8Bit(std::strerror(e));
}

// The bytes of a path given as text; a text without exact bytes never opens
// a file of a similar name.
QByteArray ExactBytes(const QString &path)
{
    bool exact = false;
    QByteArray bytes = NativeNames::Encode(path, &exact);
    if (!exact)
        throw EFOpenError(NativeNames::NotExactText(path));
    return bytes;
}

} // namespace

TNSFileStream::TNSFileStream(const QByteArray &nativePath, TStreamMode mode, TIntf<IFSItem> item)
    : m_path(nativePath), m_mode(mode), m_item(std::move(item))
{
    Open();
}

TNSFileStream::TNSFileStream(const QString &path, TStreamMode mode, TIntf<IFSItem> item)
    : TNSFileStream(ExactBytes(path), mode, std::move(item))
{
}

TNSFileStream::TNSFileStream(const TOpenFile &file) : m_path(file.nativePath), m_mode(smRead)
{
    m_fd = ::fcntl(file.fd, F_DUPFD_CLOEXEC, 0);
    if (m_fd < 0) {
        const int e = errno;
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(Path(), ErrorText(e)));
    }
}

TNSFileStream::~TNSFileStream()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_tempPath.isEmpty() && !m_committed)
        ::unlink(m_tempPath.constData()); // the old file stays as it was
    // A replacement that was never committed changed nothing.
    if (m_committed || (m_mode != smRead && m_tempPath.isEmpty() && m_wrote))
        Refresh();
}

QString TNSFileStream::Path() const
{
    return NativeNames::Decode(m_path);
}

void TNSFileStream::Open()
{
    if (m_mode == smRead || m_mode == smReadWrite) {
        // Only a regular file: a FIFO or a device named like a picture would
        // block or never end.
        QString why;
        m_fd = RegularFile::Open(m_path, m_mode == smRead ? O_RDONLY : O_RDWR, 0, &why);
        if (m_fd < 0)
            throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(Path(), why));
        return;
    }
    OpenForWriting();
}

void TNSFileStream::OpenForWriting()
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        QByteArray target = m_path;
        struct stat st;
        if (::lstat(m_path.constData(), &st) != 0) {
            int e = errno;
            if (e != ENOENT)
                throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(Path(), ErrorText(e)));
            // A new file is written beside its name and appears under it only
            // in Commit, whole: a failed write never leaves a part of it.
            QByteArray temp;
            m_fd = FileCopy::CreateTempBeside(m_path, temp);
            if (m_fd < 0) {
                e = errno;
                throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(Path(), ErrorText(e)));
            }
            (void)::fchmod(m_fd, 0666 & ~FileCopy::CurrentUmask());
            m_tempPath = temp;
            m_replacedPath = m_path;
            m_newFile = true;
            return;
        }

        // It exists: write beside the file (a link's target, so the link
        // stays a link) and put the new content in place in Commit.
        if (S_ISLNK(st.st_mode)) {
            char resolved[PATH_MAX];
            if (!::realpath(m_path.constData(), resolved) || ::stat(resolved, &st) != 0) {
                const int e = errno;
                throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(Path(), ErrorText(e)));
            }
            target = resolved;
        }
        if (!S_ISREG(st.st_mode))
            throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(Path(), ErrorText(EISDIR)));
        QByteArray temp;
        m_fd = FileCopy::CreateTempBeside(target, temp);
        if (m_fd < 0) {
            const int e = errno;
            throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(Path(), ErrorText(e)));
        }
        m_tempPath = temp;
        m_replacedPath = target;
        // The new content keeps the mode (and, where allowed, the owner) of
        // the file it replaces.
        (void)::fchmod(m_fd, st.st_mode & 07777);
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
            (void)!::fchown(m_fd, st.st_uid, st.st_gid);
        return;
    }
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(Path(), ErrorText(EEXIST)));
}

qint64 TNSFileStream::Read(void *buffer, qint64 count)
{
    qint64 done = 0;
    auto *p = static_cast<char *>(buffer);
    while (done < count) {
        const ssize_t n = ::read(m_fd, p + done, size_t(qMin<qint64>(count - done, SSIZE_MAX)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EReadError(QStringLiteral("Stream read error"));
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

qint64 TNSFileStream::Write(const void *buffer, qint64 count)
{
    qint64 done = 0;
    const auto *p = static_cast<const char *>(buffer);
    while (done < count) {
        const ssize_t n = ::write(m_fd, p + done, size_t(qMin<qint64>(count - done, SSIZE_MAX)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EWriteError(QStringLiteral("Stream write error"));
        }
        m_wrote = true;
        done += n;
    }
    return done;
}

qint64 TNSFileStream::Seek(qint64 offset, TSeekOrigin origin)
{
    const int whence = origin == TSeekOrigin::Beginning ? SEEK_SET
                       : origin == TSeekOrigin::Current ? SEEK_CUR
                                                        : SEEK_END;
    const off_t pos = ::lseek(m_fd, off_t(offset), whence);
    if (pos < 0)
        throw EStreamError(QStringLiteral("Stream seek error"));
    return qint64(pos);
}

qint64 TNSFileStream::Size()
{
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        throw EStreamError(QStringLiteral("Stream seek error"));
    return qint64(st.st_size);
}

void TNSFileStream::SetSize(qint64 size)
{
    if (::ftruncate(m_fd, off_t(size)) != 0)
        throw EWriteError(QStringLiteral("Stream write error"));
    m_wrote = true;
}

void TNSFileStream::Commit()
{
    if (m_tempPath.isEmpty() || m_committed)
        return;
    if (m_newFile) {
        // Never over a file that appeared meanwhile.
        if (!FileCopy::RenameNoReplace(m_tempPath, m_replacedPath)) {
            const int e = errno;
            throw EWriteError(QStringLiteral("Cannot create file \"%1\". %2").arg(Path(), ErrorText(e)));
        }
    } else if (::fsync(m_fd) != 0 || ::rename(m_tempPath.constData(), m_replacedPath.constData()) != 0) {
        // The new content is on the disk before the old one is replaced.
        throw EWriteError(QStringLiteral("Stream write error"));
    }
    m_committed = true;
}

void TNSFileStream::Refresh() noexcept
{
    try {
        TIntf<IFSItem> item = m_item;
        TNSFileSystem *fs = TNSFileSystem::Instance();
        if (!item && fs && m_newFile) {
            // A new file: its folder shows it now.
            const qsizetype slash = m_path.lastIndexOf('/');
            const QByteArray folder = slash > 0 ? m_path.left(slash) : QByteArrayLiteral("/");
            if (auto *parent = dynamic_cast<TNSFSItem *>(fs->FindLoadedItem(NativeNames::Decode(folder)).get()))
                item = parent->RefreshChild(m_path.mid(slash + 1));
        }
        if (!item && fs)
            item = fs->FindLoadedItem(Path());
        if (auto *ns = dynamic_cast<TNSFSItem *>(item.get()))
            ns->ContentWritten();
    } catch (...) {
        // Closing never fails because the tree could not follow.
    }
}
