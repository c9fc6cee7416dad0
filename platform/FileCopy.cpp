#include "platform/FileCopy.h"
#include "platform/RegularFile.h"
#include "platform/NativeNames.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace FileCopy {

namespace {

// Closes a descriptor on every way out.
class TFd {
public:
    explicit TFd(int fd = -1) : m_fd(fd) {}
    ~TFd() { Close(); }
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;
    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    int Close()
    {
        if (m_fd < 0)
            return 0;
        const int r = ::close(m_fd);
        m_fd = -1;
        return r;
    }

private:
    int m_fd;
};

// Keeps errno across clean-up calls.
class TSaveErrno {
public:
    TSaveErrno() : m_errno(errno) {}
    ~TSaveErrno() { errno = m_errno; }

private:
    int m_errno;
};

QByteArray FolderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray NameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// A name beside `path` that does not exist yet: ".<name>.<random>".
QByteArray TempNameBeside(const QByteArray &path)
{
    QByteArray base = NameOf(path).left(NAME_MAX - 16);
    const quint64 r = QRandomGenerator::system()->generate64();
    return FolderOf(path) + '/' + '.' + base + '.' + QByteArray::number(r, 36);
}

bool IsNotSupported(int e)
{
    return e == EXDEV || e == ENOSYS || e == EINVAL || e == EOPNOTSUPP || e == EPERM || e == EBADF;
}

// Copies [offset, offset + count) with positioned reads and writes; stops
// early at the end of the data. The bytes copied, or -1.
qint64 CopyRangeByBlocks(int in, int out, off_t offset, qint64 count)
{
    constexpr qint64 kBlock = qint64(1) << 20;
    std::vector<char> buf(static_cast<size_t>(kBlock));
    qint64 done = 0;
    while (count < 0 || done < count) {
        const qint64 want = count < 0 ? kBlock : qMin(kBlock, count - done);
        const ssize_t got = ::pread(in, buf.data(), size_t(want), offset + done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        for (ssize_t written = 0; written < got;) {
            const ssize_t w = ::pwrite(out, buf.data() + written, size_t(got - written),
                                       offset + done + written);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return -1;
            }
            written += w;
        }
        done += got;
    }
    return done;
}

// The kernel's copy where it can (shared extents on file systems that have
// them), blocks otherwise. count < 0: to the end of the data.
qint64 CopyRange(int in, int out, off_t offset, qint64 count, bool &kernelCopy)
{
    qint64 done = 0;
    while (kernelCopy && (count < 0 || done < count)) {
        constexpr qint64 kChunk = qint64(1) << 30;
        const qint64 want = count < 0 ? kChunk : qMin(kChunk, count - done);
        loff_t inOff = offset + done, outOff = offset + done;
        const ssize_t n = ::copy_file_range(in, &inOff, out, &outOff, size_t(want), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (!IsNotSupported(errno) || done > 0)
                return -1;
            kernelCopy = false; // this pair of files cannot; blocks from here on
            break;
        }
        if (n == 0)
            return done; // end of the data
        done += n;
    }
    if (count >= 0 && done >= count)
        return done;
    const qint64 rest = CopyRangeByBlocks(in, out, offset + done, count < 0 ? -1 : count - done);
    return rest < 0 ? -1 : done + rest;
}

bool CopyRegular(const QByteArray &src, const QByteArray &dst, bool replace)
{
    // Only what is still a regular file: a FIFO put there meanwhile would block.
    TFd in(RegularFile::Open(src, O_RDONLY | O_NOFOLLOW));
    struct stat sst;
    if (!in.Valid() || ::fstat(in.Get(), &sst) != 0)
        return false;
    struct stat dstSt;
    const bool exists = ::lstat(dst.constData(), &dstSt) == 0;
    if (exists && !replace) {
        errno = EEXIST;
        return false;
    }
    if (exists && dstSt.st_dev == sst.st_dev && dstSt.st_ino == sst.st_ino) {
        errno = EINVAL; // onto itself: nothing may be truncated
        return false;
    }

    QByteArray temp;
    TFd out(CreateTempBeside(dst, temp));
    if (!out.Valid())
        return false;
    bool ok = false;
    do {
        const qint64 copied = CopyContent(in.Get(), out.Get());
        struct stat after;
        if (copied < 0 || ::fstat(out.Get(), &after) != 0)
            break;
        if (after.st_size != copied) {
            errno = EIO;
            break;
        }
        // An overwrite keeps the mode of the file it replaces, as cp does; a
        // new file takes the source's mode under the creation mask.
        const bool keepOld = exists && S_ISREG(dstSt.st_mode);
        const mode_t mode = keepOld ? (dstSt.st_mode & 07777) : (sst.st_mode & 0777 & ~CurrentUmask());
        if (::fchmod(out.Get(), mode) != 0)
            break;
        if (keepOld && (dstSt.st_uid != ::geteuid() || dstSt.st_gid != ::getegid()))
            (void)!::fchown(out.Get(), dstSt.st_uid, dstSt.st_gid);
        const struct timespec times[2] = {sst.st_atim, sst.st_mtim};
        (void)::futimens(out.Get(), times);
        // What replaces a file must be on the disk before the old one goes.
        if (exists && ::fsync(out.Get()) != 0)
            break;
        if (out.Close() != 0)
            break;
        ok = exists ? ::rename(temp.constData(), dst.constData()) == 0
                    : RenameNoReplace(temp, dst);
    } while (false);
    if (!ok) {
        TSaveErrno keep;
        ::unlink(temp.constData());
    }
    return ok;
}

// Puts a new node in place through a temporary name, so an existing entry is
// replaced only by a complete one.
template <typename Make>
bool PlaceNode(const QByteArray &dst, bool replace, Make &&make)
{
    struct stat dstSt;
    const bool exists = ::lstat(dst.constData(), &dstSt) == 0;
    if (exists && !replace) {
        errno = EEXIST;
        return false;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray temp = TempNameBeside(dst);
        if (make(temp) != 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        const bool ok = exists ? ::rename(temp.constData(), dst.constData()) == 0
                               : RenameNoReplace(temp, dst);
        if (!ok) {
            TSaveErrno keep;
            ::unlink(temp.constData());
        }
        return ok;
    }
    errno = EEXIST;
    return false;
}

bool CopyLink(const QByteArray &src, const QByteArray &dst, bool replace)
{
    std::vector<char> buf(PATH_MAX + 1);
    const ssize_t n = ::readlink(src.constData(), buf.data(), buf.size() - 1);
    if (n < 0)
        return false;
    buf[size_t(n)] = '\0';
    return PlaceNode(dst, replace, [&](const QByteArray &temp) {
        return ::symlink(buf.data(), temp.constData());
    });
}

bool CopyEntryTo(const QByteArray &src, const QByteArray &dst, bool replace,
                 const std::function<void()> &between, const TSkipFn &skip);

bool CopyFolder(const QByteArray &src, const QByteArray &dst, const struct stat &sst,
                const std::function<void()> &between, const TSkipFn &skip)
{
    bool created = false;
    if (::mkdir(dst.constData(), 0700) == 0) {
        created = true;
    } else {
        struct stat dstSt;
        if (errno != EEXIST || ::stat(dst.constData(), &dstSt) != 0)
            return false;
        if (!S_ISDIR(dstSt.st_mode)) {
            errno = EEXIST;
            return false;
        }
    }
    // The names first: the folder may be the one we write into when it is
    // reached through a link, so it is never read while it changes.
    std::vector<QByteArray> names;
    {
        DIR *d = ::opendir(src.constData());
        if (!d)
            return false;
        errno = 0;
        while (const dirent *e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        }
        const int readError = errno;
        ::closedir(d);
        if (readError != 0) {
            errno = readError;
            return false;
        }
    }
    for (const QByteArray &name : names) {
        if (between)
            between();
        if (!CopyEntryTo(src + '/' + name, dst + '/' + name, true, between, skip))
            return false;
    }
    if (created) {
        // Made writable for the copy; the source's mode once it is full.
        (void)::chmod(dst.constData(), sst.st_mode & 07777 & ~CurrentUmask());
        const struct timespec times[2] = {sst.st_atim, sst.st_mtim};
        (void)::utimensat(AT_FDCWD, dst.constData(), times, 0);
    }
    return true;
}

} // namespace

mode_t CurrentUmask()
{
    // /proc tells without the umask(2) round trip, which other threads
    // creating files could observe.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        while (!status.atEnd()) {
            const QByteArray line = status.readLine();
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint v = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(v & 0777);
            }
        }
    }
    return 022;
}

int CreateTempBeside(const QByteArray &path, QByteArray &tempPath)
{
    QByteArray tmpl = FolderOf(path) + "/." + NameOf(path).left(NAME_MAX - 16) + ".XXXXXX";
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd >= 0)
        tempPath = tmpl;
    return fd;
}

qint64 CopyContent(int in, int out)
{
    bool kernelCopy = true;
    off_t pos = 0;
    for (;;) {
        const off_t data = ::lseek(in, pos, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break; // only a hole (or nothing) is left
            // No hole support: everything from here, to the end of the data.
            const qint64 n = CopyRange(in, out, pos, -1, kernelCopy);
            if (n < 0)
                return -1;
            pos += n;
            break;
        }
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        const qint64 count = hole < 0 ? -1 : qint64(hole - data);
        const qint64 n = CopyRange(in, out, data, count, kernelCopy);
        if (n < 0)
            return -1;
        pos = data + n;
        if (count < 0 || n < count)
            break; // the end of the data came first
    }
    struct stat st;
    if (::fstat(in, &st) != 0)
        return -1;
    const off_t size = qMax<off_t>(pos, st.st_size);
    // Trailing holes: the size says where the data ends.
    if (::ftruncate(out, size) != 0)
        return -1;
    return size;
}

namespace {

bool CopyEntryTo(const QByteArray &src, const QByteArray &dst, bool replace,
                 const std::function<void()> &between, const TSkipFn &skip)
{
    struct stat st;
    const bool tooLong = dst.size() >= PATH_MAX;
    if (tooLong || ::lstat(src.constData(), &st) != 0) {
        const int e = tooLong ? ENAMETOOLONG : errno;
        // Deeper than the system's paths reach: this entry alone is left out.
        if (e == ENAMETOOLONG && skip) {
            skip(src, TSkipReason::Unreadable, e);
            return true;
        }
        errno = e;
        return false;
    }
    if (S_ISDIR(st.st_mode))
        return CopyFolder(src, dst, st, between, skip);
    if (S_ISLNK(st.st_mode))
        return CopyLink(src, dst, replace);
    if (S_ISREG(st.st_mode))
        return CopyRegular(src, dst, replace);
    // A FIFO, a device or a socket is no file to copy.
    if (!skip) {
        errno = EINVAL;
        return false;
    }
    skip(src, TSkipReason::NotRegular, 0);
    return true;
}

} // namespace

QString SkipText(const QByteArray &path, TSkipReason why, int error)
{
    QString reason;
    switch (why) {
    case TSkipReason::NotRegular:
        reason = QStringLiteral("it is not a regular file");
        break;
    case TSkipReason::FolderLink:
        reason = QStringLiteral("it is a link to a folder");
        break;
    case TSkipReason::BrokenLink:
        reason = QStringLiteral("it is a link that leads nowhere");
        break;
    case TSkipReason::Revisited:
        reason = QStringLiteral("the folder is already part of the copy");
        break;
    case TSkipReason::Unreadable:
        reason = QString::fromLocal8Bit(std::strerror(error));
        break;
    }
    return QStringLiteral("%1 was not copied: %2.").arg(NativeNames::Display(NativeNames::Decode(path)), reason);
}

bool CopyEntry(const QByteArray &src, const QByteArray &dst, bool replace,
               const std::function<void()> &between, const TSkipFn &skip)
{
    return CopyEntryTo(src, dst, replace, between, skip);
}

bool MoveEntry(const QByteArray &src, const QByteArray &dst, const std::function<void()> &between,
               const TSkipFn &skip)
{
    struct stat sst, dstSt;
    if (::lstat(src.constData(), &sst) != 0)
        return false;
    const bool exists = ::lstat(dst.constData(), &dstSt) == 0;
    if (exists ? ::rename(src.constData(), dst.constData()) == 0 : RenameNoReplace(src, dst))
        return true;
    const bool merge = exists && S_ISDIR(sst.st_mode) && S_ISDIR(dstSt.st_mode)
                       && (errno == ENOTEMPTY || errno == EEXIST);
    if (!merge && errno != EXDEV)
        return false;
    if (merge) {
        // Into the folder that is there, entry by entry, still by renames.
        std::vector<QByteArray> names;
        if (DIR *d = ::opendir(src.constData())) {
            while (const dirent *e = ::readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    names.emplace_back(e->d_name);
            ::closedir(d);
        } else {
            return false;
        }
        for (const QByteArray &name : names) {
            if (between)
                between();
            if (!MoveEntry(src + '/' + name, dst + '/' + name, between, skip))
                return false;
        }
        return ::rmdir(src.constData()) == 0;
    }
    // Another file system: the source goes only after the whole copy, and
    // stays whole when anything in it was left out.
    bool skipped = false;
    const TSkipFn note = [&](const QByteArray &path, TSkipReason why, int error) {
        skipped = true;
        if (skip)
            skip(path, why, error);
    };
    if (!CopyEntry(src, dst, true, between, skip ? note : TSkipFn()))
        return false;
    return skipped || RemoveTree(src);
}

bool RemoveTree(const QByteArray &path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return false;
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(path.toStdString()), ec);
    if (ec) {
        errno = ec.value();
        return false;
    }
    return true;
}

bool RenameNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without the flag: check, then rename (a small window).
    struct stat st;
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.constData(), to.constData()) == 0;
}

bool SameFile(const QByteArray &a, const QByteArray &b)
{
    struct stat sa, sb;
    return ::stat(a.constData(), &sa) == 0 && ::stat(b.constData(), &sb) == 0 && sa.st_dev == sb.st_dev
           && sa.st_ino == sb.st_ino;
}

} // namespace FileCopy
