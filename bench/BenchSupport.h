#pragma once

// What the benchmarks share: the median of the rounds, a clock, and running
// a peer program as a child with its time and peak memory.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace Bench {

// Ends a benchmark that cannot run at all (exit status 2), with the reason.
[[noreturn]] inline void Fail(const char *what)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what);
    std::exit(2);
}

// A small text file's content, trimmed; empty when it cannot be read.
inline QByteArray ReadText(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct TChild {
    bool ok = false; // started and ended with exit code 0
    double seconds = 0;
    double cpuSeconds = 0;
    long peakKb = 0;
};

// Runs a program (found on PATH) with `extraEnv` before the inherited
// environment and its standard output going to `output`.
inline TChild Spawn(const std::vector<std::string> &args, const std::vector<std::string> &extraEnv,
                    const char *output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env(extraEnv);
    for (char **e = environ; *e; ++e)
        env.emplace_back(*e);
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    TChild child;
    const double start = Now();
    pid_t pid = 0;
    const bool started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (started && wait4(pid, &status, 0, &usage) == pid) {
        child.seconds = Now() - start;
        child.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        child.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        child.peakKb = usage.ru_maxrss;
    }
    return child;
}

} // namespace Bench
