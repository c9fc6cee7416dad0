#include "filesys/Stream.h"

#include "filesys/WriteBehind.h"

#include <vector>

qint64 TStream::Size()
{
    const qint64 pos = Seek(0, TSeekOrigin::Current);
    const qint64 size = Seek(0, TSeekOrigin::End);
    Seek(pos, TSeekOrigin::Beginning);
    return size;
}

void TStream::ReadBuffer(void *buffer, qint64 count)
{
    if (count > 0 && Read(buffer, count) != count)
        throw EReadError(QStringLiteral("Stream read error"));
}

void TStream::WriteBuffer(const void *buffer, qint64 count)
{
    if (count > 0 && Write(buffer, count) != count)
        throw EWriteError(QStringLiteral("Stream write error"));
}

qint64 TStream::CopyFrom(TStream &source, qint64 count)
{
    qint64 copied = 0;
    if (WritesFromAnyThread() && CopyWithWriteBehind(source, *this, count, copied))
        return copied;
    // Large enough that the per-call costs of either side (system calls, a
    // stealth drive's block transfers) do not count; no larger than the copy.
    constexpr qint64 kBlock = 1 << 20;
    std::vector<char> buf(static_cast<size_t>(count >= 0 ? qBound<qint64>(1, count, kBlock) : kBlock));
    qint64 done = 0;
    while (count < 0 || done < count) {
        const qint64 want = count < 0 ? kBlock : qMin(kBlock, count - done);
        const qint64 got = source.Read(buf.data(), want);
        if (got <= 0) {
            if (count >= 0)
                throw EReadError(QStringLiteral("Stream read error"));
            break;
        }
        WriteBuffer(buf.data(), got);
        done += got;
    }
    return done;
}
