#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

// Special files a test puts where a picture or a settings file is expected.
// A FIFO blocks whoever opens it for reading until a writer comes; these
// helpers make such a hang a failing test instead of a stuck test program.

// Makes a FIFO at `path`; false when it cannot be made.
inline bool MakeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// Lets readers blocked on the FIFO at `path` go: its write end is opened and
// closed, so a blocked open returns and the reads after it see the end.
inline void ReleaseFifoReaders(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
}

// Runs `body` on a thread of its own. True when it ends within `patience`;
// otherwise the FIFOs in `fifos` are released until it ends, and false.
inline bool EndsWithoutWaitingOnFifos(const std::function<void()> &body, const QStringList &fifos,
                                      std::chrono::seconds patience = std::chrono::seconds(20))
{
    std::future<void> run = std::async(std::launch::async, body);
    if (run.wait_for(patience) == std::future_status::ready) {
        run.get();
        return true;
    }
    while (run.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        for (const QString &fifo : fifos)
            ReleaseFifoReaders(fifo);
    run.get();
    return false;
}
