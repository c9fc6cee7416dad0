/*
 * Drives the browser window through its boss-key actions and checks three things: visibility, the
 * tray icon's Tag (1 while hidden, 0 otherwise) and the message boxes recorded by TServices. Each
 * test gets fresh services and one picture in a Pictures folder. init makes
 * TBossKey::TrayAvailable report a tray, so the hiding path is taken without a real system tray.
 * cleanup restores the default check and removes the dialog hook. Password prompts are answered
 * through SetDialogHook.
 */
#include "browser/BossKey.h"
#include "browser/Browser.h"
#include "browser/TrayIcon.h"
#include "dialogs/CheckPasswordDialog.h"
#include "services/AppPassword.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/QtTestMain.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>

using namespace BrowserTest;

// The boss key hides the program at once; the tray's "&Restore" brings it
// back, behind the program password when one is in use.
class TestBrowserBossKey : public QObject {
    Q_OBJECT

    std::unique_ptr<TServices> services;
    QString root;

    // Both helpers look the object up among the window's children, so they return null if the
    // window did not create one.
    static TTrayIcon *Tray(TfrmBrowser &b) { return b.findChild<TTrayIcon *>(); }
    static TBossKey *Boss(TfrmBrowser &b) { return b.findChild<TBossKey *>(); }
    // Answers the password window with `typed` ("-": Cancel); counts it.
    static void AnswerPassword(const QString &typed, int *asked)
    {
        // Any dialog other than the password window is rejected without counting. Only the
        // password window raises the counter, so a test can tell how often Restore asked.
        SetDialogHook([typed, asked](QDialog &d) -> int {
            auto *p = qobject_cast<TfrmCheckPassword *>(&d);
            if (!p)
                return QDialog::Rejected;
            ++*asked;
            if (typed == "-")
                return QDialog::Rejected;
            p->txtPassword->setText(typed);
            return QDialog::Accepted;
        });
    }

private Q_SLOTS:
    void init()
    {
        services = std::make_unique<TServices>();
        root = services->home.Path() + "/Pictures";
        QDir().mkpath(root);
        WriteFile(root + "/a.jpg", "a");
        TBossKey::TrayAvailable = [](const TTrayIcon *) { return true; };
    }
    void cleanup()
    {
        // The default check: a tray counts only when the icon exists and is shown.
        TBossKey::TrayAvailable = [](const TTrayIcon *t) { return t && t->Shown(); };
        SetDialogHook(nullptr);
        services.reset();
    }

    void f12HidesAndRestoreShowsAgain()
    {
        auto b = Open(root);
        b->Actions().mnuTools_Boss->trigger();
        QVERIFY(!b->isVisible());
        // Tag 1 marks the hidden state. Restore sets it back to 0, and with no password in use no
        // box is shown.
        QCOMPARE(Tray(*b)->Tag(), 1);
        b->Actions().popTray_Restore->trigger();
        QVERIFY(b->isVisible());
        QCOMPARE(Tray(*b)->Tag(), 0);
        QVERIFY(services->boxes->shown.isEmpty());

        // "&Exit" from the hidden state closes the window as its close request does.
        b->Actions().mnuTools_Boss->trigger();
        b->Actions().popTray_Exit->trigger();
        QTRY_VERIFY(!b->isVisible());
    }

    void restoreAsksForTheProgramPassword()
    {
        Preferences().General->SetOption(gpUsePassword, true);
        Preferences().General->Password = MakePasswordVerifier("KIWI");
        auto b = Open(root);
        // Ctrl+Space on the list hides the window, just as the menu action does.
        QTest::keyClick(b->List(), Qt::Key_Space, Qt::ControlModifier);
        QVERIFY(!b->isVisible());

        int asked = 0;
        // A wrong password keeps the window hidden and shows exactly one box.
        AnswerPassword("wrong", &asked);
        b->Actions().popTray_Restore->trigger();
        QCOMPARE(asked, 1);
        QVERIFY(!b->isVisible());
        QCOMPARE(Tray(*b)->Tag(), 1);
        QCOMPARE(BoxTexts(*services->boxes), QStringList{"Incorrect password.\r\rGlimora stays hidden."});

        // Cancelling keeps the window hidden and adds no box, so the count stays at 1.
        AnswerPassword("-", &asked);
        b->Actions().popTray_Restore->trigger();
        QCOMPARE(asked, 2);
        QVERIFY(!b->isVisible());
        QCOMPARE(services->boxes->shown.size(), 1);

        // A click on the icon asks as well; the password ignores case.
        AnswerPassword("kiwi", &asked);
        emit Tray(*b)->Activated();
        QCOMPARE(asked, 3);
        QVERIFY(b->isVisible());
        QCOMPARE(Tray(*b)->Tag(), 0);
    }

    void spaceIsTheBossKeyOnlyWhenSetAndNotWhileRenaming()
    {
        // With the option off, a plain Space leaves the window shown.
        Preferences().General->SetOption(gpBossKeySpaceBar, false);
        auto b = Open(root);
        QTRY_VERIFY(IndexOf(*b, "a.jpg") >= 0);
        QTest::keyClick(b->List(), Qt::Key_Space);
        QVERIFY(b->isVisible());

        Preferences().General->SetOption(gpBossKeySpaceBar, true);
        b->List()->StartRename(IndexOf(*b, "a.jpg"));
        QTRY_VERIFY(b->List()->IsEditing());
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->setText("x");
        // While the rename editor has focus, Space is typed into the name even with the option on.
        QTest::keyClick(editor, Qt::Key_Space);
        QVERIFY(b->isVisible());
        QCOMPARE(editor->text(), QStringLiteral("x "));
        QTest::keyClick(editor, Qt::Key_Escape);
        QTRY_VERIFY(!b->List()->IsEditing());

        QTest::keyClick(b->List(), Qt::Key_Space);
        QVERIFY(!b->isVisible());
        // With no password set, RestoreProgram returns true and shows the window at once.
        QVERIFY(Boss(*b)->RestoreProgram());
        QVERIFY(b->isVisible());
    }

    void withoutATrayTheBossKeyMinimises()
    {
        // With no tray there would be no way back from hiding, so the window is only minimised and
        // Hidden stays false.
        TBossKey::TrayAvailable = [](const TTrayIcon *) { return false; };
        auto b = Open(root);
        b->Actions().mnuTools_Boss->trigger();
        QTRY_VERIFY(b->isMinimized());
        QCOMPARE(Tray(*b)->Tag(), 0);
        QVERIFY(!Boss(*b)->Hidden());
    }
};

GLIMORA_QTEST_MAIN(TestBrowserBossKey)
#include "tst_BrowserBossKey.moc"
