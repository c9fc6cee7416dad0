/*
 * Tests the error log and reporting. LogError appends one line per call to ErrorLog.txt in the
 * data directory, and ReportError logs and shows a message box only once an error-report handler
 * is installed. ReportException passes the module, message and class name to that handler.
 * ShowStatus forwards to a status handler when one is set, and the fixture clears both handlers so
 * they do not carry into later tests.
 */
#include "services/ErrorLog.h"
#include "base/Exceptions.h"
#include "base/Messages.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

namespace {

class ErrorLogTest : public ::testing::Test {
protected:
    ~ErrorLogTest() override
    {
        SetErrorReportHandler(nullptr);
        SetStatusHandler(nullptr);
    }
    QStringList LogLines() const
    {
        // Splitting skips empty parts, so the trailing line end adds no line.
        return QString::fromUtf8(TTestHome::ReadFile(home.DataDir() + "/ErrorLog.txt")).split('\n', Qt::SkipEmptyParts);
    }
    TTestHome home;
    TRecordingMessageProvider boxes;
};

TEST_F(ErrorLogTest, LogAppendsOneLinePerError)
{
    // Each CR and LF in the message becomes a space, so the entry stays on one line.
    LogError("Browser.Delete", "Unable to delete\r\nfile.", "EFSysDeleteError");
    LogError("Viewer", "second", "Exception");
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith("    Module: Browser.Delete,  Error: Unable to delete  file.,  Exception: EFSysDeleteError"))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(" Module: Viewer,  Error: second,  Exception: Exception"));
}

TEST_F(ErrorLogTest, ReportBeforeTheMainWindowOnlyLogs)
{
    // Without a handler the error is only logged.
    ReportError("Start", "boom", "Exception");
    EXPECT_EQ(LogLines().size(), 1);
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(ErrorLogTest, ReportWithAMainWindow)
{
    QStringList reports;
    SetErrorReportHandler([&](const QString &m, const QString &e, const QString &c) { reports << m + "|" + e + "|" + c; });
    // With a handler, ReportError shows a box with a period added and does not call the handler.
    // ReportException calls it, and both are logged.
    ReportError("Tree", "Access is denied", "EOleSysError");
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].text, "Access is denied.");
    EXPECT_TRUE(reports.isEmpty());

    ReportException("Global", EAssertionFailed("methods full"));
    EXPECT_EQ(reports, QStringList{"Global|methods full|EAssertionFailed"});
    EXPECT_EQ(LogLines().size(), 2);
}

TEST_F(ErrorLogTest, StatusGoesToTheInstalledHandler)
{
    ShowStatus("nowhere"); // no browser: nothing happens, nothing breaks
    QStringList seen;
    SetStatusHandler([&](const QString &t, int beep) { seen << QString("%1:%2").arg(t).arg(beep); });
    // The empty call below reaches the handler with -1, the value given when no beep argument is
    // passed.
    ShowStatus("3 Files Copied", 0);
    ShowStatus(QString());
    EXPECT_EQ(seen, (QStringList{"3 Files Copied:0", ":-1"}));
}

} // namespace
