#include "platform/FileIdentity.h"

#include <sys/stat.h>

#include <ctime>

namespace FileIdentity {

bool Of(const QByteArray &nativePath, TFileIdentity &identity)
{
    struct stat st {};
    if (nativePath.isEmpty() || ::stat(nativePath.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    identity.Device = quint64(st.st_dev);
    identity.Inode = quint64(st.st_ino);
    identity.Size = qint64(st.st_size);
    identity.ModifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    identity.ChangedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

qint64 NowNs()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool IsSettled(const TFileIdentity &identity, qint64 takenNs, qint64 marginNs)
{
    return identity.ChangedNs <= takenNs - marginNs && identity.ModifiedNs <= takenNs - marginNs;
}

} // namespace FileIdentity
