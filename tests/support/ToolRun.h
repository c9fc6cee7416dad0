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
