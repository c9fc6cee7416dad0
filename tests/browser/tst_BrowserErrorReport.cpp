#include "browser/Browser.h"
#include "dialogs/ExceptionDialog.h"
#include "services/ErrorLog.h"
#include "services/ErrorReport.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/ReportWindow.h"

#include <QDialog>
#include <QDir>
#include <QSignalSpy>
#include <QTimer>

#include <functional>

using namespace BrowserTest;

// Errors of the browser's commands open the error report window over it; the
// browser's timers wait while it is open.
class TestBrowserErrorReport : public QObject {
    Q_OBJECT

    std::unique_ptr<TServices> services;
    TRecordingMessageProvider *boxes = nullptr;
    QString root;
    QList<TShownReport> reports;

    // Answers every report window with OK after `inside` ran while it was
    // shown; other dialogs are cancelled.
    void AnswerReports(const std::function<void(TfrmException &)> &inside = {})
    {
        SetDialogHook([this, inside](QDialog &d) -> int {
            auto report = ReadReport(d);
            if (!report)
                return QDialog::Rejected;
            reports << *report;
            if (inside) {
                d.show();
                inside(static_cast<TfrmException &>(d));
                d.hide();
            }
            return QDialog::Accepted;
        });
    }

private Q_SLOTS:
    void init()
    {
        services = std::make_unique<TServices>();
        boxes = services->boxes.get();
        root = services->home.Path() + "/Pictures";
        QDir().mkpath(root + "/Sub");
        WriteJpeg(root + "/a.jpg", 16, 12, Qt::red);
        WriteJpeg(root + "/Sub/inside.jpg", 16, 12, Qt::blue);
        reports.clear();
    }
    void cleanup()
    {
        SetDialogHook(nullptr);
        services.reset();
    }

    void reportErrorOpensTheReportWindow()
    {
        auto b = Open(root);
        QTRY_VERIFY(IndexOf(*b, "a.jpg") >= 0);
        // A command that failed inside an update block of the list.
        b->Context().SuspendListPainting();
        QVERIFY(b->List()->Updating());
        struct TSeen {
            QWidget *parent = nullptr;
            bool modal = false;
            bool open = false;
            bool instance = false;
            bool listUpdating = true;
        } seen;
        AnswerReports([&](TfrmException &w) {
            seen = {w.parentWidget(), w.isModal(), ErrorReportOpen(), TfrmException::Instance() == &w,
                    b->List()->Updating()};
        });
        ReportError("Browser.Delete", "Unable to delete\nthe file.", "EFSysDeleteError");
        QCOMPARE(reports.size(), 1);
        QVERIFY(boxes->shown.isEmpty());
        QCOMPARE(seen.parent, b.get());
        QVERIFY(seen.modal);
        QVERIFY(seen.open);
        QVERIFY(seen.instance);
        QVERIFY2(!seen.listUpdating, "the list paints again under the report");
        QVERIFY(!ErrorReportOpen());
        QCOMPARE(TfrmException::Instance(), nullptr);

        const TShownReport &r = reports[0];
        QCOMPARE(r.caption, QStringLiteral("Glimora"));
        QCOMPARE(r.summary, QStringLiteral("An error has occurred in module Browser.Delete."));
        // Six sections in order, each under a line of 78 underscores.
        const QStringList lines = r.text.split('\n');
        const QString sep(78, '_');
        int previous = -1;
        for (const char *title : {"What", "Error Message", "Where", "When", "What you should do:", "System Information"}) {
            const int at = lines.indexOf(QString::fromLatin1(title), previous + 1);
            QVERIFY2(at > previous, title);
            // The system information has its separator above the title.
            const bool above = QLatin1String(title) == QLatin1String("System Information");
            QCOMPARE(lines.value(above ? at - 1 : at + 1), sep);
            previous = at;
        }
        QCOMPARE(lines.count(sep), 6);
        QCOMPARE(r.Section("Error Message"), QStringLiteral("Unable to delete\nthe file."));
        QVERIFY(r.Section("Where").contains("    Version: \tVersion 3.2"));

        // An error of the system's own kind is a plain information box.
        ReportError("Tree", "Access is denied", "EOleSysError");
        QCOMPARE(reports.size(), 1);
        QCOMPARE(BoxTexts(*boxes), QStringList{"Access is denied."});

        // Without the main window the error is only logged.
        b.reset();
        ReportError("Start", "late", "Exception");
        QCOMPARE(reports.size(), 1);
        QVERIFY(TTestHome::ReadFile(services->home.DataDir() + "/ErrorLog.txt").contains("Module: Start,  Error: late"));
    }

    // The tree-change debounce keeps running without acting while a report
    // is open, and acts once it is closed.
    void treeChangeWaitsForTheReport()
    {
        auto b = Open(root);
        QTRY_VERIFY(IndexOf(*b, "a.jpg") >= 0);
        auto *timer = b->findChild<QTimer *>("tmrTreeviewChanged");
        QVERIFY(timer);
        QTRY_VERIFY(!timer->isActive());
        QStringList underReport;
        bool timerKeptRunning = false;
        AnswerReports([&](TfrmException &) {
            QSignalSpy fired(timer, &QTimer::timeout);
            b->Tree()->SetSelected(TreeChild(b->Tree()->Selected(), "Sub"));
            QVERIFY(fired.wait(10000));
            underReport = Names(*b);
            timerKeptRunning = timer->isActive();
        });
        ReportError("Browser.Tree", "boom", "Exception");
        QCOMPARE(reports.size(), 1);
        QVERIFY2(underReport.contains("a.jpg") && !underReport.contains("inside.jpg"), qPrintable(underReport.join(',')));
        QVERIFY(timerKeptRunning);
        QTRY_VERIFY(IndexOf(*b, "inside.jpg") >= 0);
        QCOMPARE(IndexOf(*b, "a.jpg"), -1);
    }
};

GLIMORA_QTEST_MAIN(TestBrowserErrorReport)
#include "tst_BrowserErrorReport.moc"
