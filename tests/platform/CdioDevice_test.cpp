/*
 * Exercises TCdioDevice against a drive path that does not exist and, where the machine has one, a
 * real CD drive. The drive thread fills the drive list, so the second test polls Scanned() before
 * reading Drives().
 */
#include "platform/CdioDevice.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Waits until the drive thread has listed the machine's drives once.
bool WaitForScan(const TCdioDevice &device)
{
    // Polls every 10 ms for up to 30 seconds and returns the final Scanned() state, so a slow scan
    // gives false rather than hanging.
    QDeadlineTimer deadline(30000);
    while (!device.Scanned() && !deadline.hasExpired())
        QThread::msleep(10);
    return device.Scanned();
}

TEST(CdioDevice, AMissingDriveRefusesEveryDriveCall)
{
    TCdioDevice device;
    const QString missing = QStringLiteral("/dev/glimora-no-such-drive");
    QString error;
    EXPECT_FALSE(device.Open(missing, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(device.IsCdDrive(missing));
    // mode starts as Playing so the check shows Mode overwrote it: Mode succeeds and reports
    // NotReady.
    TCdMode mode = TCdMode::Playing;
    EXPECT_TRUE(device.Mode(mode, nullptr));
    EXPECT_EQ(mode, TCdMode::NotReady);
    TCdToc toc;
    EXPECT_FALSE(device.ReadToc(toc, nullptr));
    qint64 pos = 0;
    EXPECT_FALSE(device.Position(pos, nullptr));
    EXPECT_FALSE(device.Play(nullptr));
    // The player turns these into its "Cannot access the CD player" message.
    error.clear();
    EXPECT_FALSE(device.Eject(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(device.CloseTray(nullptr));
}

TEST(CdioDevice, ListsTheMachinesDrivesAndOpensTheFirst)
{
    TCdioDevice device;
    ASSERT_TRUE(WaitForScan(device));
    const QStringList drives = device.Drives();
    // The test skips rather than fails on a machine with no drive.
    if (drives.isEmpty())
        GTEST_SKIP() << "This machine has no CD drive.";
    for (const QString &d : drives)
        EXPECT_TRUE(device.IsCdDrive(d)) << d.toStdString();
    QString error;
    ASSERT_TRUE(device.Open(drives.first(), &error)) << error.toStdString();
    EXPECT_EQ(device.Drive(), drives.first());
    TCdMode mode;
    // Only the success of Mode is checked, not the mode itself.
    EXPECT_TRUE(device.Mode(mode, &error));
}

} // namespace
