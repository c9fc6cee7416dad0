#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// glimora-tool run the way a script runs it: in `dir`, with `input` on
// standard input (a pipe, never a terminal), its exit code and both outputs
// collected. A run that does not end in time fails the test.
struct TToolRun {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

inline TToolRun RunTool(const QString &dir, const QStringList &args, const QByteArray &input = QByteArray(),
                        int timeoutMs = 60000)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(GLIMORA_TOOL_BIN, args);
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(timeoutMs));
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

// The same with both outputs as text, for tests that compare messages.
struct TToolTextRun {
    int code = -1;
    QString out;
    QString err;
};

inline TToolTextRun RunToolText(const QString &dir, const QStringList &args, const QByteArray &input = QByteArray(),
                                int timeoutMs = 60000)
{
    const TToolRun r = RunTool(dir, args, input, timeoutMs);
    return {r.code, QString::fromUtf8(r.out), QString::fromUtf8(r.err)};
}

// glimora-tool run with arguments given as bytes, for names that are no
// UTF-8 (QProcess would pass them as text and lose such bytes). Input and
// outputs go through files in `scratch`.
inline TToolRun RunToolBytes(const QByteArray &dir, const QList<QByteArray> &args, const QByteArray &scratch,
                             const QByteArray &input = QByteArray())
{
    const QByteArray in = scratch + "/tool.in";
    if (const int fd = ::open(in.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600); fd >= 0) {
        EXPECT_EQ(::write(fd, input.constData(), size_t(input.size())), input.size());
        ::close(fd);
    }
    std::vector<QByteArray> words{QByteArray(GLIMORA_TOOL_BIN)};
    for (const QByteArray &a : args)
        words.push_back(a);
    std::vector<char *> argv;
    for (QByteArray &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const QByteArray out = scratch + "/tool.out", err = scratch + "/tool.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
    posix_spawn_file_actions_addopen(&actions, 0, in.constData(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid)
        return {};
    auto read = [](const QByteArray &path) {
        QByteArray all;
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        char buf[4096];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;)
            all.append(buf, n);
        if (fd >= 0)
            ::close(fd);
        return all;
    };
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(out), read(err)};
}
