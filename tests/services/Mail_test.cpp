/*
 * Tests the path from an edited mail to a server. It covers splitting recipient fields, checking
 * addresses, validating a whole message, building its MIME text, and running SMTP sessions against
 * a local peer that records each mail it accepts. Each test copies the message from Valid() and
 * changes one or two fields, so each case shows one rule. A session sends only text that
 * BuildMimeMessage has already produced. The peer's Count and Mail then show what arrived, or that
 * a refused, cancelled or unauthenticated session delivered nothing.
 */
#include "services/MailMessage.h"
#include "services/SmtpSender.h"
#include "tests/support/JpegFixtures.h"
#include "tests/support/SmtpPeer.h"
#include "tests/support/TestHome.h"

#include <QJsonArray>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// Empty pieces from doubled or trailing separators are dropped, and spaces around each piece are
// trimmed. A field holding only separators and spaces therefore gives an empty list.
TEST(MailMessage, RecipientFieldsSplitOnSemicolonsAndCommas)
{
    const struct {
        const char *field;
        QStringList expected;
    } cases[] = {
        {"a@x.org; b@x.org", {"a@x.org", "b@x.org"}},
        {"a@x.org,b@x.org", {"a@x.org", "b@x.org"}},
        {" a@x.org ;; , b@x.org; ", {"a@x.org", "b@x.org"}},
        {"", {}},
        {" ; , ", {}},
    };
    // Streaming the field after the check names the failing case in the test output.
    for (const auto &c : cases)
        EXPECT_EQ(SplitRecipients(c.field), c.expected) << c.field;
}

// A dotless domain such as localhost passes. Angle brackets, inner spaces, an empty local or
// domain part, a doubled dot and an embedded CRLF followed by a second command all fail, so no
// address can carry a new line into a header or the SMTP dialogue.
TEST(MailMessage, AddressesAreChecked)
{
    const struct {
        const char *address;
        bool valid;
    } cases[] = {
        {"ann@example.org", true}, {"a.b+c@mail.example.co.uk", true}, {"ann@localhost", true},
        {"", false},               {"ann", false},                     {"@x.org", false},
        {"ann@", false},           {"ann smith@x.org", false},         {"ann@x.org>", false},
        {"<ann@x.org>", false},    {"ann@x..org", false},              {"ann@x.org\r\nRCPT TO:<b@y>", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ValidMailAddress(QString::fromUtf8(c.address)), c.valid) << c.address;
}

// Smallest message CheckMailMessage accepts: a sender name and address, one To recipient and a
// subject.
TMailMessage Valid()
{
    TMailMessage m;
    m.FromName = "Ann Smith";
    m.FromAddress = "ann@example.org";
    m.To = {"bob@example.org"};
    m.Subject = "Photos";
    return m;
}

TEST(MailMessage, LineBreaksInHeaderFieldsAreRefused)
{
    // CheckMailMessage returns an empty string for a good message and otherwise the text of the
    // problem it found.
    EXPECT_EQ(CheckMailMessage(Valid()), QString());
    // Each edit puts a CR, an LF or a CRLF into a different header field (subject, sender name,
    // Cc, To) of an otherwise valid message.
    const std::function<void(TMailMessage &)> breaks[] = {
        [](TMailMessage &m) { m.Subject = "Hi\r\nBcc: eve@x.org"; },
        [](TMailMessage &m) { m.FromName = "Ann\nSmith"; },
        [](TMailMessage &m) { m.Cc = {"c@x.org\r"}; },
        [](TMailMessage &m) { m.To = {"bob@example.org\n"}; },
    };
    for (const auto &edit : breaks) {
        TMailMessage m = Valid();
        edit(m);
        EXPECT_TRUE(CheckMailMessage(m).contains("must not contain a line break")) << CheckMailMessage(m).toStdString();
    }
    TMailMessage noRecipient = Valid();
    noRecipient.To.clear();
    EXPECT_EQ(CheckMailMessage(noRecipient), "Please specify a recipient.");
    TMailMessage badCc = Valid();
    badCc.Cc = {"not an address"};
    // Cc entries get the same address check as To, and the error quotes the offending entry as
    // written.
    EXPECT_EQ(CheckMailMessage(badCc), "\"not an address\" is not a valid e-mail address.");
}

// Gives each test a temporary home in which attachment files are written.
class MailBuildTest : public ::testing::Test {
protected:
    TTestHome home;
};

TEST_F(MailBuildTest, HeadersAndAttachmentsAreWellFormed)
{
    TMailMessage m = Valid();
    m.FromName = "Ann \"the\" Smith";
    m.To = {"a@x.org", "b@x.org"};
    m.Cc = {"c@x.org"};
    m.Subject = QString::fromUtf8("Grüße aus Köln");
    m.Body = "Line one\nLine two";
    m.Attachments = {home.WriteFile("Straße 1.jpg", "JPEGDATA")};
    QStringList encoded;
    QByteArray text;
    QString error;
    // A fixed UTC time lets the Date header be compared exactly, including its weekday and the
    // +0000 offset.
    const QDateTime when(QDate(2026, 12, 17), QTime(15, 5, 0), Qt::UTC);
    // The callback is called with attachment names. Here it must be called exactly once, with the
    // name holding ß and a space.
    ASSERT_TRUE(BuildMimeMessage(m, when, text, &error, [&](const QString &n) { encoded << n; })) << error.toStdString();
    EXPECT_EQ(encoded, QStringList{QString::fromUtf8("Straße 1.jpg")});
    // Date may be the very first header, which has no CRLF before it, hence the startsWith
    // alternative.
    EXPECT_TRUE(text.contains("\r\nDate: Thu, 17 Dec 2026 15:05:00 +0000\r\n") || text.startsWith("Date: Thu, 17 Dec 2026 15:05:00 +0000\r\n"));
    // Double quotes inside the display name are escaped with backslashes within the quoted string.
    EXPECT_TRUE(text.contains("\r\nFrom: \"Ann \\\"the\\\" Smith\" <ann@example.org>\r\n"));
    EXPECT_TRUE(text.contains("\r\nTo: a@x.org, b@x.org\r\nCc: c@x.org\r\n"));
    // The non-ASCII subject becomes one encoded word: its UTF-8 bytes in base64 between =?UTF-8?B?
    // and ?=.
    EXPECT_TRUE(text.contains("\r\nSubject: =?UTF-8?B?" + QString::fromUtf8("Grüße aus Köln").toUtf8().toBase64() + "?=\r\n"));
    EXPECT_TRUE(text.contains("\r\nX-Mailer: Glimora 3.2\r\n"));
    EXPECT_TRUE(text.contains("@example.org>\r\n"));
    // The file name uses percent-encoded UTF-8 on a folded continuation line: ß gives %C3%9F and
    // the space gives %20.
    EXPECT_TRUE(text.contains("Content-Type: image/jpeg;\r\n name*=UTF-8''Stra%C3%9Fe%201.jpg\r\n"));
    EXPECT_TRUE(text.contains("Content-Disposition: attachment;\r\n filename*=UTF-8''Stra%C3%9Fe%201.jpg\r\n"));
    EXPECT_TRUE(text.contains("\r\n" + QByteArray("JPEGDATA").toBase64() + "\r\n"));
    // Every line ends in CRLF, none is longer than SMTP allows.
    for (const QByteArray &line : text.split('\n')) {
        // Splitting on LF leaves each CR in place, so the 78-character limit counts the CR. The
        // piece after the final LF is empty, which is why empty pieces skip the CR check.
        EXPECT_LE(line.size(), 78) << line.toStdString();
        if (!line.isEmpty()) {
            EXPECT_TRUE(line.endsWith('\r')) << line.toStdString();
        }
    }
}

// The build stops on a missing attachment and the error names its full path, so the user can see
// which file went away.
TEST_F(MailBuildTest, AVanishedAttachmentIsNamed)
{
    TMailMessage m = Valid();
    m.Attachments = {home.Path() + "/gone.jpg"};
    QByteArray text;
    QString error;
    EXPECT_FALSE(BuildMimeMessage(m, QDateTime::currentDateTime(), text, &error));
    EXPECT_TRUE(error.contains(home.Path() + "/gone.jpg")) << error.toStdString();
}

// Sessions with a real server.
class SmtpSessionTest : public ::testing::Test {
protected:
    // Stops each session test before any connection when the external SMTP peer could not be
    // started.
    void SetUp() override { ASSERT_TRUE(peer.Ready()) << "aiosmtpd did not start"; }
    // Loopback server at the peer's port, with a user name and an empty password. The empty
    // password is what lets a session without TLS go ahead (see CredentialsAreNotSentWithoutTls).
    TSmtpServer Server() const { return {"127.0.0.1", peer.Port(), "ann", {}}; }
    // A failed build is recorded by the EXPECT, and the function still returns whatever text it
    // has.
    QByteArray Mail(const TMailMessage &m)
    {
        QByteArray text;
        QString error;
        EXPECT_TRUE(BuildMimeMessage(m, QDateTime::currentDateTime(), text, &error)) << error.toStdString();
        return text;
    }
    TTestHome home;
    // Declared after home, so home exists when the peer puts its files under home/smtp.
    TSmtpPeer peer{home.Path() + "/smtp"};
};

TEST_F(SmtpSessionTest, TheServerReceivesEveryPartIntact)
{
    const QByteArray jpeg1 = fixtures::MakeJpeg({}, 1);
    const QByteArray jpeg2 = fixtures::MakeJpeg({.width = 96, .height = 80}, 2);
    TMailMessage m = Valid();
    // The trailing semicolon yields no empty third recipient.
    m.To = SplitRecipients("a@x.org; b@x.org;");
    m.Cc = {"c@x.org"};
    m.Subject = QString::fromUtf8("Fotos vom Strand – Grüße");
    // The body has a line holding just a dot. In SMTP that line would end the data unless the
    // sender dot-stuffs it, so the peer must see it again as a lone dot, with every LF turned into
    // CRLF.
    m.Body = QString::fromUtf8("Zwei Bilder.\n.\nEnde ✓");
    m.Attachments = {home.WriteFile("one.jpg", jpeg1), home.WriteFile(QString::fromUtf8("zwei Bäume.jpg"), jpeg2)};
    qint64 lastSent = 0, total = 0;
    TSmtpSession session(Server());
    // Envelope recipients are To plus Cc. The progress callback gets bytes sent and total, and its
    // last call must report them equal.
    const TSmtpResult r = session.Send(m.FromAddress, m.To + m.Cc, Mail(m), [&](qint64 s, qint64 t) {
        lastSent = s;
        total = t;
    });
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(lastSent, total);
    ASSERT_EQ(peer.Count(), 1);
    const QJsonObject got = peer.Mail(1);
    EXPECT_EQ(got["mailFrom"].toString(), "ann@example.org");
    EXPECT_EQ(got["rcptTos"].toArray(), QJsonArray({"a@x.org", "b@x.org", "c@x.org"}));
    EXPECT_EQ(got["to"].toString(), "a@x.org, b@x.org");
    EXPECT_EQ(got["cc"].toString(), "c@x.org");
    EXPECT_EQ(got["from"].toString(), "Ann Smith <ann@example.org>");
    EXPECT_EQ(got["subject"].toString(), QString::fromUtf8("Fotos vom Strand – Grüße"));
    EXPECT_EQ(got["body"].toString(), QString::fromUtf8("Zwei Bilder.\r\n.\r\nEnde ✓"));
    EXPECT_EQ(got["mailer"].toString(), "Glimora 3.2");
    EXPECT_FALSE(got["date"].toString().isEmpty());
    EXPECT_FALSE(got["messageId"].toString().isEmpty());
    // The peer's own parser reports how many defects it found in the message structure.
    EXPECT_EQ(got["defects"].toInt(), 0);
    const QJsonArray atts = got["attachments"].toArray();
    ASSERT_EQ(atts.size(), 2);
    EXPECT_EQ(atts[0].toObject()["filename"].toString(), "one.jpg");
    EXPECT_EQ(atts[1].toObject()["filename"].toString(), QString::fromUtf8("zwei Bäume.jpg"));
    EXPECT_EQ(atts[0].toObject()["type"].toString(), "image/jpeg");
    // Attachment bytes decoded by the peer are compared with the original JPEG data byte for byte.
    EXPECT_EQ(peer.Attachment(1, atts[0].toObject()["file"].toString()), jpeg1);
    EXPECT_EQ(peer.Attachment(1, atts[1].toObject()["file"].toString()), jpeg2);
}

// One of the two envelope recipients is expected to be refused. A single refusal fails the whole
// send, and nothing is delivered even for the accepted address.
TEST_F(SmtpSessionTest, ARefusedRecipientSendsNothing)
{
    TMailMessage m = Valid();
    m.To = {"a@x.org", "nobody@x.org"};
    TSmtpSession session(Server());
    const TSmtpResult r = session.Send(m.FromAddress, m.To, Mail(m));
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.Error.isEmpty());
    EXPECT_EQ(peer.Count(), 0);
}

// Once a password is set, the session must not log in over this plain connection, so the send
// fails before any mail is handed over.
TEST_F(SmtpSessionTest, CredentialsAreNotSentWithoutTls)
{
    TSmtpServer server = Server();
    server.Password = "secret";
    TMailMessage m = Valid();
    TSmtpSession session(server);
    const TSmtpResult r = session.Send(m.FromAddress, m.To, Mail(m));
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(peer.Count(), 0);
    // Without a password the same server takes the mail.
    TSmtpSession plain(Server());
    EXPECT_TRUE(plain.Send(m.FromAddress, m.To, Mail(m)).Ok);
    EXPECT_EQ(peer.Count(), 1);
}

// Connect checks that the server answers without sending anything.
TEST_F(SmtpSessionTest, ConnectTestsTheServer)
{
    TSmtpSession session(Server());
    const TSmtpResult r = session.Connect();
    EXPECT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(peer.Count(), 0);
}

TEST_F(SmtpSessionTest, ACancelledSessionSendsNothing)
{
    // The flag is already set before Send, so the session must stop and report Cancelled rather
    // than an ordinary error.
    std::atomic_bool cancel{true};
    TMailMessage m = Valid();
    TSmtpSession session(Server(), &cancel);
    const TSmtpResult r = session.Send(m.FromAddress, m.To, Mail(m));
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Cancelled);
    EXPECT_EQ(peer.Count(), 0);
}

TEST(SmtpSession, AClosedPortIsAnError)
{
    // Port 0 makes the system pick a free port. Closing the listener then leaves that port with
    // nothing behind it, so the connection is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    TSmtpSession session({"127.0.0.1", port, "ann", {}});
    const TSmtpResult r = session.Send("ann@example.org", {"b@x.org"}, "Subject: x\r\n\r\nx\r\n");
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.Cancelled);
    EXPECT_FALSE(r.Error.isEmpty());
}

} // namespace
