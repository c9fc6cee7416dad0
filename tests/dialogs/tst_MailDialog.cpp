/*
 * Tests the mail window against TSmtpPeer, a local SMTP server in the test home whose received
 * messages and attachments the tests read back. Filled gives a shown window with two JPEG
 * attachments and every field pointed at the peer, and Send clicks Send and waits for the worker's
 * SendFinished signal. Message boxes are recorded by TRecordingMessageProvider, and transient
 * status texts by the handler that init installs. The tests check what reached the server, that
 * each refusal sends nothing and keeps the window and its fields, the order of field checks with
 * page and focus, which settings are stored, attachment deletion, connect and disconnect, and
 * help.
 */
#include "dialogs/MailDialog.h"
#include "base/Messages.h"
#include "platform/SettingsStore.h"
#include "services/ErrorLog.h"
#include "services/Help.h"
#include "services/Preferences.h"
#include "tests/support/FakeUrlOpener.h"
#include "tests/support/JpegFixtures.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/SmtpPeer.h"
#include "tests/support/TestHome.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTreeWidget>

#include <memory>

// The mail window against a real SMTP server: what the server received,
// and every refusal before anything is sent.
class TestMailDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestHome> home;
    std::unique_ptr<TRecordingMessageProvider> boxes;
    // Rebuilt for each test under the home's "smtp" directory, so Count starts at zero.
    std::unique_ptr<TSmtpPeer> peer;
    // Texts passed to the status handler. A good send adds exactly one, and a refused send adds
    // none.
    QStringList transient;
    // Built once in initTestCase. The second has a different size, so each attachment can be
    // matched to its source bytes.
    QByteArray jpeg1, jpeg2;

    template <class T>
    static T *Child(TfrmMail &w, const char *name)
    {
        // A missing child gives a warning that names it, and a null result.
        T *c = w.findChild<T *>(QLatin1String(name));
        if (!c)
            qWarning("no child %s", name);
        return c;
    }
    static QLineEdit *Edit(TfrmMail &w, const char *name) { return Child<QLineEdit>(w, name); }
    static QPushButton *Button(TfrmMail &w, const char *name) { return Child<QPushButton>(w, name); }

    // A window with every field filled in for the test server.
    std::unique_ptr<TfrmMail> Filled()
    {
        auto w = std::make_unique<TfrmMail>();
        w->AddAttachment(home->WriteFile("one.jpg", jpeg1));
        // The non-ASCII file name tests how the attachment's filename is carried to the server.
        w->AddAttachment(home->WriteFile(QString::fromUtf8("zwei Bäume.jpg"), jpeg2));
        w->show();
        Edit(*w, "txtHost")->setText("127.0.0.1");
        Edit(*w, "txtPort")->setText(QString::number(peer->Port()));
        Edit(*w, "txtUserID")->setText("ann");
        Edit(*w, "txtUserName")->setText("Ann Smith");
        Edit(*w, "txtUserEMail")->setText("ann@example.org");
        Edit(*w, "txtRecipient")->setText("a@x.org; b@x.org; ");
        Edit(*w, "txtCC")->setText("c@x.org");
        Edit(*w, "txtSubject")->setText(QString::fromUtf8("Grüße vom Strand"));
        Child<QPlainTextEdit>(*w, "rtfMessage")->setPlainText("Two pictures.");
        return w;
    }
    // Clicks Send and waits for the worker; false when no send started.
    static bool Send(TfrmMail &w, bool *sent = nullptr)
    {
        // The spy is set up before the click, so a finish emitted at any point after Send is
        // caught.
        QSignalSpy spy(&w, &TfrmMail::SendFinished);
        Button(w, "btnSend")->click();
        // If the window is not busy right after the click, no worker started (the input was
        // refused), and the result is false.
        if (!w.Busy())
            return false;
        // Waits up to 30 seconds; a timeout also returns false.
        if (!spy.wait(30000))
            return false;
        if (sent)
            *sent = spy.at(0).at(0).toBool();
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        jpeg1 = fixtures::MakeJpeg({}, 1);
        // Same generator with a different size and parameter, so the two files differ.
        jpeg2 = fixtures::MakeJpeg({.width = 96, .height = 80}, 2);
    }
    void init()
    {
        home = std::make_unique<TTestHome>();
        TSettingsStore::ResetInstance();
        InitializePreferences();
        boxes = std::make_unique<TRecordingMessageProvider>();
        peer = std::make_unique<TSmtpPeer>(home->Path() + "/smtp");
        QVERIFY(peer->Ready());
        transient.clear();
        // Collects status texts instead of showing them, so tests can count them.
        SetStatusHandler([this](const QString &text, int) { transient << text; });
    }
    void cleanup()
    {
        // The handler captures this test object, so it is removed before the test objects go away.
        SetStatusHandler(nullptr);
        peer.reset();
        boxes.reset();
        TSettingsStore::ResetInstance();
        home.reset();
    }

    void sendsThePicturesToTheServer()
    {
        auto w = Filled();
        QStringList statuses;
        connect(Child<QStatusBar>(*w, "sbMail"), &QStatusBar::messageChanged, this,
                [&](const QString &t) { statuses << t; });
        bool sent = false;
        QVERIFY(Send(*w, &sent));
        // On failure, the last message box text is shown as the reason.
        QVERIFY2(sent, qPrintable(boxes->shown.isEmpty() ? QString() : boxes->shown.last().text));
        QCOMPARE(w->result(), int(QDialog::Accepted));
        // A good send accepts and hides the window.
        QVERIFY(!w->isVisible());
        QVERIFY(boxes->shown.isEmpty());
        QCOMPARE(transient, QStringList{"Mail successfully sent"});
        QCOMPARE(statuses.first(), QString("Setting up mail"));
        QVERIFY(statuses.contains("Encoding one.jpg"));
        QVERIFY(statuses.contains(QString::fromUtf8("Encoding zwei Bäume.jpg")));
        // Progress lines such as "1234 bytes of 5678 sent." must appear after the first status,
        // hence the check for an index above 0.
        QVERIFY(statuses.indexOf(QRegularExpression("^\\d+ bytes of \\d+ sent\\.$")) > 0);
        QCOMPARE(statuses.last(), QString("Mail successfully sent"));

        QCOMPARE(peer->Count(), 1);
        const QJsonObject got = peer->Mail(1);
        // The envelope recipients include the CC address, and the To header joins the recipients
        // with ", ".
        QCOMPARE(got["rcptTos"].toArray(), QJsonArray({"a@x.org", "b@x.org", "c@x.org"}));
        QCOMPARE(got["to"].toString(), QString("a@x.org, b@x.org"));
        QCOMPARE(got["cc"].toString(), QString("c@x.org"));
        // The sender header combines the name and address fields.
        QCOMPARE(got["from"].toString(), QString("Ann Smith <ann@example.org>"));
        QCOMPARE(got["subject"].toString(), QString::fromUtf8("Grüße vom Strand"));
        const QJsonArray atts = got["attachments"].toArray();
        QCOMPARE(atts.size(), 2);
        QCOMPARE(atts[1].toObject()["filename"].toString(), QString::fromUtf8("zwei Bäume.jpg"));
        // Each stored attachment must equal its source file byte for byte.
        QCOMPARE(peer->Attachment(1, atts[0].toObject()["file"].toString()), jpeg1);
        QCOMPARE(peer->Attachment(1, atts[1].toObject()["file"].toString()), jpeg2);
    }

    void failuresSendNothingAndKeepTheWindow_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        // "closed" in the value and "vanish" in the field are markers the test handles specially.
        // The message column is the expected start of the box text.
        QTest::newRow("refused recipient") << "txtRecipient" << "a@x.org; nobody@x.org" << "Mail not sent: ";
        QTest::newRow("closed port") << "txtPort" << "closed" << "Mail not sent: ";
        // A line break in a header field is refused before anything is sent.
        QTest::newRow("line break in subject") << "txtSubject" << "Hi\r\nBcc: eve@x.org"
                                               << "The field \"Subject\" must not contain a line break.";
        QTest::newRow("bad address") << "txtCC" << "c@x.org, not an address" << "\"not an address\" is not a valid e-mail address.";
        QTest::newRow("vanished file") << "vanish" << "" << "Mail not sent: The file \"";
    }
    void failuresSendNothingAndKeepTheWindow()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, message);
        auto w = Filled();
        if (field == "vanish") {
            QVERIFY(QFile::remove(home->Path() + "/one.jpg"));
        } else if (value == "closed") {
            // Listening on port 0 gets a free port; closing the probe leaves nothing on it, so the
            // connection is refused.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            value = QString::number(probe.serverPort());
            probe.close();
            Edit(*w, "txtPort")->setText(value);
        } else {
            // The comparison confirms the edit holds the value as set, so any refusal comes from
            // the window's own check.
            Edit(*w, qPrintable(field))->setText(value);
            QCOMPARE(Edit(*w, qPrintable(field))->text(), value);
        }
        // The result is ignored: some of these refusals come before the worker starts, and others
        // come from the worker.
        Send(*w);
        QCOMPARE(boxes->shown.size(), 1);
        QVERIFY2(boxes->shown[0].text.startsWith(message), qPrintable(boxes->shown[0].text));
        if (field == "vanish")
            QVERIFY2(boxes->shown[0].text.contains(home->Path() + "/one.jpg"), qPrintable(boxes->shown[0].text));
        QCOMPARE(peer->Count(), 0);
        QVERIFY(w->isVisible());
        // No success status was posted.
        QVERIFY(transient.isEmpty());
        QCOMPARE(Edit(*w, "txtUserEMail")->text(), QString("ann@example.org"));
        // Both attachments stay in the list.
        QCOMPARE(w->Attachments().size(), 2);
    }

    void validationOrder_data()
    {
        QTest::addColumn<int>("emptied");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("page");
        const char *order[][2] = {
            {"txtHost", "Please specify an SMTP server name."}, {"txtPort", "Please specify a port name."},
            {"txtUserID", "Please specify a user ID."},          {"txtUserName", "Please specify your name."},
            {"txtUserEMail", "Please specify your email address."}, {"txtRecipient", "Please specify a recipient."},
        };
        // Emptying a field and every one after it: the first is named.
        for (int i = 0; i < 6; ++i)
            QTest::newRow(order[i][0]) << i << order[i][0] << order[i][1] << (i == 5 ? 0 : 1);
    }
    void validationOrder()
    {
        QFETCH(int, emptied);
        QFETCH(QString, field);
        QFETCH(QString, message);
        QFETCH(int, page);
        const char *fields[] = {"txtHost", "txtPort", "txtUserID", "txtUserName", "txtUserEMail", "txtRecipient"};
        auto w = Filled();
        w->activateWindow();
        // Focus can only be checked in the active window, hence the wait.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        // The test starts on the other page, so the check proves the window switches to the page
        // that holds the empty field.
        Child<QTabWidget>(*w, "pcMail")->setCurrentIndex(page == 0 ? 1 : 0);
        for (int i = emptied; i < 6; ++i)
            Edit(*w, fields[i])->setText("  ");
        QVERIFY(!Send(*w));
        QCOMPARE(boxes->shown.size(), 1);
        QCOMPARE(boxes->shown[0].text, message);
        QCOMPARE(Child<QTabWidget>(*w, "pcMail")->currentIndex(), page);
        // Focus moves to the empty field that was named.
        QCOMPARE(QApplication::focusWidget(), Edit(*w, qPrintable(field)));
        QCOMPARE(peer->Count(), 0);
    }

    void settingsAreKeptButNeverThePassword()
    {
        {
            auto w = Filled();
            Edit(*w, "txtPassword")->setText("s3cret-word");
            w->reject();
        }
        const QByteArray file = TTestHome::ReadFile(TSettingsStore::Instance().FilePath());
        QVERIFY(file.contains("127.0.0.1"));
        QVERIFY(!file.contains("s3cret-word"));
        // The recipients are stored exactly as typed, trailing "; " included.
        QCOMPARE(ReadSettingString("General\\Mail", "SendTo", {}), QString("a@x.org; b@x.org; "));
        QCOMPARE(ReadSettingString("General\\Mail", "CCTo", {}), QString("c@x.org"));

        // Reopened: the last recipients, and no password.
        {
            TfrmMail w;
            w.show();
            QCOMPARE(Edit(w, "txtRecipient")->text(), QString("a@x.org; b@x.org; "));
            QCOMPARE(Edit(w, "txtCC")->text(), QString("c@x.org"));
            QCOMPARE(Edit(w, "txtHost")->text(), QString("127.0.0.1"));
            QVERIFY(Edit(w, "txtPassword")->text().isEmpty());
            QCOMPARE(Edit(w, "txtPassword")->echoMode(), QLineEdit::Password);
            w.reject();
        }
        // A recipient filled in before showing keeps the stored ones out.
        TfrmMail w;
        Edit(w, "txtRecipient")->setText("d@x.org");
        w.show();
        QCOMPARE(Edit(w, "txtRecipient")->text(), QString("d@x.org"));
        QVERIFY(Edit(w, "txtCC")->text().isEmpty());
    }

    void deleteFileNeedsASelectionInTheFocusedList()
    {
        auto w = Filled();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        auto *list = Child<QTreeWidget>(*w, "lvAttachments");
        QPushButton *del = Button(*w, "btnDeleteFile");
        QCOMPARE(list->topLevelItem(0)->text(0), QString("one.jpg"));
        QCOMPARE(list->topLevelItem(0)->text(1), home->Path() + "/one.jpg");
        QVERIFY(!list->topLevelItem(0)->icon(0).isNull());
        // Delete is enabled only while the list has focus and a row is selected. A selection alone
        // is not enough, and moving focus away disables it again.
        QVERIFY(!del->isEnabled());
        list->topLevelItem(0)->setSelected(true);
        QVERIFY(!del->isEnabled());
        list->setFocus();
        QVERIFY(del->isEnabled());
        Edit(*w, "txtSubject")->setFocus();
        QVERIFY(!del->isEnabled());
        list->setFocus();
        del->click();
        // Only the second attachment is left, and with no selection the button is disabled again.
        QCOMPARE(w->Attachments(), QStringList{home->Path() + QString::fromUtf8("/zwei Bäume.jpg")});
        QVERIFY(!del->isEnabled());
    }

    void connectAndDisconnectTestTheServer()
    {
        auto w = Filled();
        QSignalSpy spy(w.get(), &TfrmMail::ConnectFinished);
        Button(*w, "btnConnect")->click();
        QVERIFY(spy.wait(30000));
        // The first emission reports a good connection, and Disconnect is enabled until it is
        // clicked.
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(Child<QStatusBar>(*w, "sbMail")->currentMessage(), QString("Connected"));
        QVERIFY(Button(*w, "btnDisconnect")->isEnabled());
        Button(*w, "btnDisconnect")->click();
        QCOMPARE(Child<QStatusBar>(*w, "sbMail")->currentMessage(), QString("Disconnected"));
        QVERIFY(!Button(*w, "btnDisconnect")->isEnabled());

        // A port nobody listens on.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        Edit(*w, "txtPort")->setText(QString::number(probe.serverPort()));
        probe.close();
        Button(*w, "btnConnect")->click();
        QVERIFY(spy.wait(30000));
        // The second emission carries the failure flag.
        QCOMPARE(spy.at(1).at(0).toBool(), false);
        QCOMPARE(boxes->shown.size(), 1);
        QCOMPARE(boxes->shown[0].text, QString("Connection failed"));
        QVERIFY(!Button(*w, "btnDisconnect")->isEnabled());
        QCOMPARE(peer->Count(), 0);
    }

    void informationAndHelp()
    {
        auto w = Filled();
        auto *tabs = Child<QTabWidget>(*w, "pcMail");
        QCOMPARE(tabs->tabText(2), QString("Information Location"));
        tabs->setCurrentIndex(2);
        const QString info = Child<QPlainTextEdit>(*w, "memoInfo")->toPlainText();
        QVERIFY(info.contains("STARTTLS"));
        QVERIFY(info.contains("587"));
        TFakeOpener opener;
        Button(*w, "btnHelp")->click();
        // Help asks for exactly one URL, the mail help topic.
        QCOMPARE(opener.opened, QList<QUrl>{HelpTopicUrl(HelpTopic::Mail)});
    }
};

GLIMORA_QTEST_MAIN(TestMailDialog)
#include "tst_MailDialog.moc"
