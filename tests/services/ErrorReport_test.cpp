/*
 * Tests the error report text and its settings. ErrorReportDocument builds a plain-text report
 * from TErrorReportData, and ErrorReportFileName names its file from a time. SupportContact and
 * the report directory are read from settings, and SystemInfoLines gives the labelled lines the
 * report ends with.
 */
#include "services/ErrorReport.h"
#include "platform/SettingsStore.h"
#include "platform/SystemInfo.h"
#include "services/Preferences.h"
#include "tests/support/TestHome.h"

#include <QSysInfo>

#include <gtest/gtest.h>

namespace {

// Fills every field the report prints; FileDate equals Now. Contact's first entry is read as the
// desk and its last as the e-mail address.
TErrorReportData Data()
{
    TErrorReportData d;
    d.Program = "Glimora";
    d.Version = "Version 3.2";
    d.Module = "Browser.Delete";
    d.Error = "first line\r\nsecond line";
    d.ExceptionClass = "EFSysDeleteError";
    d.Now = QDateTime(QDate(2026, 12, 17), QTime(15, 5));
    d.FileDate = d.Now;
    d.Contact = {"Desk", "1", "2", "help@x.org"};
    d.SystemInfo = {"Registered owner:        Ann"};
    return d;
}

TEST(ErrorReport, SectionsStandInOrderUnderTheirSeparators)
{
    // Splitting on '\n' alone still yields "first line" exactly, so the document writes the
    // multi-line error without carriage returns.
    const QStringList lines = ErrorReportDocument(Data()).split('\n');
    const QString sep(78, '_');
    const QStringList titles{"What", "Error Message", "Where", "When", "What you should do:", "System Information"};
    int from = 0;
    // Each title is searched after the previous one to prove their order. A line of 78 underscores
    // stands below each title except System Information, where it stands above, giving six in all.
    for (const QString &title : titles) {
        const int at = lines.indexOf(title, from);
        ASSERT_GE(at, 0) << title.toStdString();
        // The separator follows a title, but stands above the last one.
        if (title == "System Information")
            EXPECT_EQ(lines[at - 1], sep);
        else
            EXPECT_EQ(lines[at + 1], sep) << title.toStdString();
        from = at + 1;
    }
    EXPECT_EQ(lines.count(sep), 6);
    EXPECT_EQ(lines[2], "    An error has occured.");
    // An error of several lines shows as its lines.
    const int error = lines.indexOf("Error Message");
    // The error's lines begin two lines below its title, after the separator.
    EXPECT_EQ(lines[error + 2], "first line");
    EXPECT_EQ(lines[error + 3], "second line");
    EXPECT_TRUE(lines.contains("    Application: \tGlimora"));
    EXPECT_TRUE(lines.contains("    Exception: \tEFSysDeleteError"));
    EXPECT_TRUE(lines.contains("    Module: \tBrowser.Delete"));
    EXPECT_TRUE(lines.contains("    Version: \tVersion 3.2"));
    EXPECT_TRUE(lines.contains("    Please report this error to the Desk."));
    EXPECT_TRUE(lines.contains("    EMail:\t\thelp@x.org"));
    EXPECT_EQ(lines.last(), "Registered owner:        Ann");
}

TEST(ErrorReport, FileNamesFollowTheClock)
{
    const struct {
        QDateTime when;
        const char *name;
    } cases[] = {
        {QDateTime(QDate(2026, 12, 17), QTime(15, 5)), "Error Message 17-12-26 3;5 pm.txt"},
        {QDateTime(QDate(2005, 1, 2), QTime(0, 0)), "Error Message 2-1-5 12;0 am.txt"},
        {QDateTime(QDate(2030, 6, 30), QTime(12, 59)), "Error Message 30-6-30 12;59 pm.txt"},
        {QDateTime(QDate(2030, 6, 30), QTime(11, 10)), "Error Message 30-6-30 11;10 am.txt"},
    };
    // Names use day-month-year without zero padding, minutes unpadded, a semicolon for the colon
    // and a 12-hour clock. Midnight shows as 12 am and any time in the noon hour as pm.
    for (const auto &c : cases)
        EXPECT_EQ(ErrorReportFileName(c.when), c.name);
}

TEST(ErrorReport, SupportContactIsASetting)
{
    TTestHome home;
    // The store is reset before and after, so the written key reaches no other test.
    TSettingsStore::ResetInstance();
    const TSupportContact defaults = SupportContact();
    EXPECT_FALSE(defaults.Desk.isEmpty());
    EXPECT_FALSE(defaults.EMail.isEmpty());
    // Setting only the e-mail key changes only the e-mail; the desk keeps its default.
    WriteSettingString("Error Report", "Support EMail", "desk@example.org");
    EXPECT_EQ(SupportContact().EMail, "desk@example.org");
    EXPECT_EQ(SupportContact().Desk, defaults.Desk);
    SetErrorReportDirectory("/tmp/reports");
    EXPECT_EQ(ErrorReportDirectory(), "/tmp/reports");
    TSettingsStore::ResetInstance();
}

TEST(SystemInfo, LinesAreLabelledAndPadded)
{
    // Twelve lines, each a label ending with ':' padded to 25 characters, followed by a value of
    // at most 255 characters.
    const QStringList lines = SystemInfoLines();
    ASSERT_EQ(lines.size(), 12);
    for (const QString &line : lines) {
        EXPECT_GE(line.size(), 25);
        EXPECT_TRUE(line.left(25).trimmed().endsWith(':')) << line.toStdString();
        EXPECT_LE(line.size(), 25 + 255);
    }
    EXPECT_EQ(lines[6], "Network computer name:   " + QSysInfo::machineHostName());
    EXPECT_TRUE(lines[3].startsWith("Kernel:                  Linux ")) << lines[3].toStdString();
    EXPECT_EQ(lines[5], "Temporary path:          " + QDir::tempPath());
    EXPECT_TRUE(lines[11].endsWith(" Free"));
}

} // namespace
