/*
 * Checks the browser's Send command with a dialog hook that catches every mail dialog, records its
 * attachment paths and rejects it, so nothing waits for a user. One test sends the same
 * two-picture selection from the Image menu, the toolbar and the popup. The other mixes a folder
 * into the selection and expects only the pictures to be attached.
 */
#include "browser/MailCommands.h"
#include "dialogs/MailDialog.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/QtTestMain.h"

#include <QDir>

using namespace BrowserTest;

// The browser's Send: the selected files, never folders, in a new mail.
class TestBrowserMail : public QObject {
    Q_OBJECT

    std::unique_ptr<TServices> services;
    QString root;
    QList<QStringList> mails;

    void RecordMails()
    {
        // The hook sees each dialog, but only mail dialogs are recorded; every dialog returns
        // Rejected, as if closed at once.
        SetDialogHook([this](QDialog &d) -> int {
            if (auto *mail = qobject_cast<TfrmMail *>(&d))
                mails << mail->Attachments();
            return QDialog::Rejected;
        });
    }

private Q_SLOTS:
    void init()
    {
        services = std::make_unique<TServices>();
        root = services->home.Path() + "/Pictures";
        QDir().mkpath(root + "/Sub");
        WriteJpeg(root + "/a.jpg", 32, 24, Qt::red);
        WriteJpeg(root + "/b.jpg", 24, 32, Qt::green);
        WriteJpeg(root + "/c.jpg", 24, 32, Qt::blue);
        mails.clear();
    }
    void cleanup()
    {
        // The hook is removed before the services go, because it captures this test object.
        SetDialogHook(nullptr);
        services.reset();
    }

    void sendAttachesTheSelectedPictures()
    {
        auto b = Open(root);
        QTRY_VERIFY(IndexOf(*b, "c.jpg") >= 0);
        Select(*b, {"a.jpg", "c.jpg"});
        // Waits for the posted selection refresh, so Send's enabled state follows the new
        // selection.
        QTRY_VERIFY(!b->Context().State().SelectionRefreshPosted);
        RecordMails();
        QVERIFY(b->Toolbars().btnSend->isEnabled());
        b->Actions().mnuImage_Send->trigger();
        b->Toolbars().btnSend->trigger();
        b->Actions().popBrowser_Send->trigger();
        const QStringList expected{root + "/a.jpg", root + "/c.jpg"};
        QCOMPARE(mails, (QList<QStringList>{expected, expected, expected}));
        QVERIFY(services->boxes->shown.isEmpty());
    }

    void foldersAreNotAttached()
    {
        auto b = Open(root);
        QTRY_VERIFY(IndexOf(*b, "c.jpg") >= 0 && IndexOf(*b, "Sub") >= 0);
        Select(*b, {"Sub", "a.jpg", "b.jpg"});
        RecordMails();
        b->findChild<TMailCommands *>()->Send();
        QCOMPARE(mails, (QList<QStringList>{{root + "/a.jpg", root + "/b.jpg"}}));
    }
};

GLIMORA_QTEST_MAIN(TestBrowserMail)
#include "tst_BrowserMail.moc"
