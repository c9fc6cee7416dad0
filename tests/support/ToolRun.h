#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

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
