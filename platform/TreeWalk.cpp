#include "platform/TreeWalk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace TreeWalk {

namespace {

using TSkipReason = FileCopy::TSkipReason;
using TVisited = std::set<std::pair<dev_t, ino_t>>;

class TFd {
public:
    explicit TFd(int fd) : m_fd(fd) {}
    ~TFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// The names in the folder, read at once so the folder is never read while
// the copy changes anything.
bool ReadNames(int dirFd, std::vector<QByteArray> &names)
{
    const int own = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0)
        return false;
    DIR *d = ::fdopendir(own);
    if (!d) {
        const int e = errno;
        ::close(own);
        errno = e;
        return false;
    }
    errno = 0;
    while (const dirent *e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    const int readError = errno;
    ::closedir(d);
    errno = readError;
    std::sort(names.begin(), names.end());
    return readError == 0;
}

// Opens a regular file for reading without ever waiting on what replaced it
// meanwhile (a FIFO would block the open). -1 with `why` set otherwise.
int OpenRegular(int dirFd, const QByteArray &name, bool followLink, TSkipReason &why)
{
    why = TSkipReason::Unreadable;
    const int fd = ::openat(dirFd, name.constData(),
                            O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = errno;
        ::close(fd);
        why = TSkipReason::NotRegular;
        errno = e;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

void Walk(int dirFd, const QByteArray &path, IVisitor &visitor, TVisited &visited)
{
    std::vector<QByteArray> names;
    if (!ReadNames(dirFd, names)) {
        visitor.Skipped(path, TSkipReason::Unreadable, errno);
        return;
    }
    for (const QByteArray &name : names) {
        const QByteArray child = path + '/' + name;
        struct stat st;
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            visitor.Skipped(child, TSkipReason::Unreadable, errno);
            continue;
        }
        const bool link = S_ISLNK(st.st_mode);
        if (link) {
            // A drive holds no links: a file's link brings the file's content.
            if (::fstatat(dirFd, name.constData(), &st, 0) != 0) {
                visitor.Skipped(child, TSkipReason::BrokenLink, errno);
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                visitor.Skipped(child, TSkipReason::FolderLink, 0);
                continue;
            }
        }
        if (S_ISDIR(st.st_mode)) {
            if (!visited.insert({st.st_dev, st.st_ino}).second) {
                visitor.Skipped(child, TSkipReason::Revisited, 0);
                continue;
            }
            TFd sub(::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct stat opened;
            if (sub.Get() < 0 || ::fstat(sub.Get(), &opened) != 0) {
                visitor.Skipped(child, TSkipReason::Unreadable, errno);
                continue;
            }
            if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
                visitor.Skipped(child, TSkipReason::Unreadable, ESTALE); // replaced meanwhile
                continue;
            }
            if (visitor.EnterFolder(name, child)) {
                Walk(sub.Get(), child, visitor, visited);
                visitor.LeaveFolder();
            }
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            visitor.Skipped(child, TSkipReason::NotRegular, 0);
            continue;
        }
        TSkipReason why;
        TFd file(OpenRegular(dirFd, name, link, why));
        if (file.Get() < 0) {
            visitor.Skipped(child, why, errno);
            continue;
        }
        visitor.File(name, file.Get(), child);
    }
}

} // namespace

bool WalkFolder(const QByteArray &folder, IVisitor &visitor)
{
    TFd root(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (root.Get() < 0 || ::fstat(root.Get(), &st) != 0)
        return false;
    TVisited visited{{st.st_dev, st.st_ino}};
    Walk(root.Get(), folder, visitor, visited);
    return true;
}

} // namespace TreeWalk
