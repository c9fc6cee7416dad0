/*
 * Runs the tool's mail command as a child process against a local SMTP peer that records every
 * message it accepts, then checks both the tool's text output and what the peer stored. Each test
 * starts from a reset settings store and two JPEG fixtures written into a temporary home.
 * StoreSettings fills the mail section that the command falls back on, and Mail prefixes "mail" to
 * the arguments and runs the tool in that home with optional standard input. The peer is declared
 * after the home, so the home's path already exists when the peer's constructor uses it.
 */
#include "platform/SettingsStore.h"
#include "services/Preferences.h"
#include "tests/support/JpegFixtures.h"
#include "tests/support/SmtpPeer.h"
#include "tests/support/TestHome.h"
#include "tests/support/ToolRun.h"

#include <QJsonArray>
#include <QTcpServer>

#include <gtest/gtest.h>

// glimora-tool mail as a script runs it, against a real SMTP server.
namespace {

class ToolMailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resetting here and in TearDown keeps settings written by one test out of the next within
        // the same process.
        TSettingsStore::ResetInstance();
        ASSERT_TRUE(peer.Ready()) << "aiosmtpd did not start";
        // The first test passes "one.jpg" as a relative name and `two` as this returned path, so
        // both forms of argument are covered.
        one = home.WriteFile("one.jpg", jpeg1);
        two = home.WriteFile("two.jpg", jpeg2);
    }
    void TearDown() override { TSettingsStore::ResetInstance(); }
    void StoreSettings()
    {
        // The port comes from the running peer, so the settings always point at the port it
        // actually got.
        WriteSettingString("General\\Mail", "Host", "127.0.0.1");
        WriteSettingString("General\\Mail", "Port", QString::number(peer.Port()));
        WriteSettingString("General\\Mail", "UserID", "ann");
        WriteSettingString("General\\Mail", "UserName", "Ann Smith");
        WriteSettingString("General\\Mail", "UserEMail", "ann@example.org");
    }
    TToolTextRun Mail(const QStringList &args, const QByteArray &input = {})
    {
        return RunToolText(home.Path(), QStringList{"mail"} + args, input);
    }

    TTestHome home;
    TSmtpPeer peer{home.Path() + "/smtp"};
    // The two fixtures differ in size and seed, so the attachment checks can tell which file
    // arrived in which position.
    QByteArray jpeg1 = fixtures::MakeJpeg({}, 1);
    QByteArray jpeg2 = fixtures::MakeJpeg({.width = 96, .height = 80}, 2);
    QString one, two;
};

TEST_F(ToolMailTest, SendsWithTheWindowsSettings)
{
    StoreSettings();
    home.WriteFile("body.txt", QString::fromUtf8("Zwei Bilder ✓\n").toUtf8());
    // Two recipients share one --to argument separated by "; ", and --cc adds a third; all three
    // must end up as envelope recipients.
    const TToolTextRun r = Mail({"--to", "a@x.org; b@x.org", "--cc", "c@x.org", "--subject",
                                 QString::fromUtf8("Grüße vom Strand"), "--body-file", "body.txt", "one.jpg", two});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 5) << r.out.toStdString();
    EXPECT_EQ(lines[0], "Setting up mail");
    EXPECT_EQ(lines[1], "Encoding one.jpg");
    EXPECT_EQ(lines[2], "Encoding two.jpg");
    // The backreference \1 makes both numbers equal: "5120 bytes of 5120 sent." matches, "4096
    // bytes of 5120 sent." does not. The ASSERT_GE above keeps this index in range.
    EXPECT_TRUE(lines[lines.size() - 2].contains(QRegularExpression("^(\\d+) bytes of \\1 sent\\.$"))) << r.out.toStdString();
    EXPECT_EQ(lines.last(), "Mail successfully sent");

    ASSERT_EQ(peer.Count(), 1);
    const QJsonObject got = peer.Mail(1);
    EXPECT_EQ(got["rcptTos"].toArray(), QJsonArray({"a@x.org", "b@x.org", "c@x.org"}));
    EXPECT_EQ(got["from"].toString(), "Ann Smith <ann@example.org>");
    EXPECT_EQ(got["subject"].toString(), QString::fromUtf8("Grüße vom Strand"));
    // The body file ends in "\n" but the peer records "\r\n", so line endings reach the server as
    // CRLF.
    EXPECT_EQ(got["body"].toString(), QString::fromUtf8("Zwei Bilder ✓\r\n"));
    const QJsonArray atts = got["attachments"].toArray();
    ASSERT_EQ(atts.size(), 2);
    EXPECT_EQ(peer.Attachment(1, atts[0].toObject()["file"].toString()), jpeg1);
    EXPECT_EQ(peer.Attachment(1, atts[1].toObject()["file"].toString()), jpeg2);
}

TEST_F(ToolMailTest, OptionsOverrideTheSettings)
{
    StoreSettings();
    // The stored host is overwritten with a name that cannot resolve, so the mail only arrives if
    // --server takes precedence.
    WriteSettingString("General\\Mail", "Host", "mail.invalid");
    const TToolTextRun r = Mail({"--server", QString("127.0.0.1:%1").arg(peer.Port()), "--from", "bob@example.org",
                                 "--name", "Bob", "--to", "a@x.org", "--subject", "x", "one.jpg"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    ASSERT_EQ(peer.Count(), 1);
    EXPECT_EQ(peer.Mail(1)["from"].toString(), "Bob <bob@example.org>");
    // mailFrom is the envelope sender, checked apart from the From header above.
    EXPECT_EQ(peer.Mail(1)["mailFrom"].toString(), "bob@example.org");
}

TEST_F(ToolMailTest, FailuresSendNothing)
{
    StoreSettings();
    home.WriteFile("Private.spf", "not opened");
    // Listening on port 0 obtains a free port; closing it right away leaves an address where a
    // connection is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QString closed = QString("127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    // Exit code 2 marks arguments rejected before sending (a line break in a header, an empty
    // recipient list); 1 marks failures while setting up or sending.
    const struct {
        const char *what;
        QStringList args;
        QByteArray input;
        int code;
        QString message;
    } cases[] = {
        {"refused recipient", {"--to", "a@x.org, nobody@x.org", "--subject", "x", "one.jpg"}, {}, 1, "Mail not sent: "},
        {"closed port", {"--server", closed, "--to", "a@x.org", "--subject", "x", "one.jpg"}, {}, 1, "Mail not sent: "},
        {"line break", {"--to", "a@x.org", "--subject", "x\r\nBcc: eve@x.org", "one.jpg"}, {}, 2,
         "The field \"Subject\" must not contain a line break."},
        {"stealth drive", {"--to", "a@x.org", "--subject", "x", "Private.spf?/a.jpg"}, {}, 1,
         "Mail not sent: \"Private.spf?/a.jpg\" is inside a stealth drive"},
        {"vanished file", {"--to", "a@x.org", "--subject", "x", "gone.jpg"}, {}, 1,
         "Mail not sent: The file \"" + home.Path() + "/gone.jpg\""},
        {"password in the clear", {"--password-stdin", "--to", "a@x.org", "--subject", "x", "one.jpg"}, "secret\n", 1,
         "Mail not sent: "},
        {"no recipient", {"--to", " ; ", "--subject", "x", "one.jpg"}, {}, 2, "Please specify a recipient."},
    };
    // Besides its code and message, no case may report success or echo the password fed on
    // standard input.
    for (const auto &c : cases) {
        const TToolTextRun r = Mail(c.args, c.input);
        EXPECT_EQ(r.code, c.code) << c.what << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << c.what << ": " << r.err.toStdString();
        EXPECT_FALSE(r.out.contains("Mail successfully sent")) << c.what;
        EXPECT_FALSE(r.err.contains("secret")) << c.what;
    }
    // After all seven cases the peer must still be empty, so no failure sends a partial message.
    EXPECT_EQ(peer.Count(), 0);
}

} // namespace
