/*
 * Checks the browser's Edit command with the built-in editor preference on: it opens the editor on
 * the selected picture, and the editor's Save As writes a copy that the file list picks up. Each
 * test gets fresh services and two pictures from init, and cleanup tears them down. A dialog hook
 * stands in for the user and drives the editor and then the save dialog, in the order they open.
 */
#include "browser/Browser.h"
#include "dialogs/SaveFileDialog.h"
#include "pictures/QvImage.h"
#include "services/Preferences.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/QtTestMain.h"
#include "viewing/PreviewEditor.h"
#include "widgets/QvPreview.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QSlider>

using namespace BrowserTest;

// The browser's Edit with the built-in editor: the editor opens on the
// preview's picture, and a copy saved beside it joins the list while the
// edited picture stays selected.
class TestBrowserEdit : public QObject {
    Q_OBJECT

    std::unique_ptr<TServices> services;
    // Owned by services and valid only until cleanup resets them.
    TRecordingMessageProvider *boxes = nullptr;
    QString root;

private Q_SLOTS:
    void init()
    {
        services = std::make_unique<TServices>();
        boxes = services->boxes.get();
        root = services->home.Path() + "/Pictures";
        QDir().mkpath(root);
        WriteJpeg(root + "/a.jpg", 32, 24, Qt::red);
        WriteJpeg(root + "/b.jpg", 48, 36, Qt::green);
        // Without this option Edit would not open the TfrmPreview editor that the hook drives.
        Preferences().General->SetOption(gpUseQuivellaEditor, true);
    }
    void cleanup()
    {
        // The hook captures locals of the finished test, so it is cleared before the next test
        // runs.
        SetDialogHook(nullptr);
        services.reset();
    }

    void saveAsFromTheEditorListsTheCopy()
    {
        auto b = Open(root);
        QTRY_VERIFY(IndexOf(*b, "b.jpg") >= 0);
        Select(*b, {"b.jpg"});
        // Waits until the preview holds b.jpg, which is 48 pixels wide while a.jpg is 32, so Edit
        // works on the right picture.
        QTRY_VERIFY(b->PreviewControl()->Image() && b->PreviewControl()->Image()->Width() == 48);

        QStringList opened;
        SetDialogHook([&](QDialog &d) -> int {
            opened << d.windowTitle();
            if (auto *save = qobject_cast<TfrmSaveFile *>(&d)) {
                save->cmbFileType->setCurrentIndex(6);
                save->btnOK->click();
                // Returns the save dialog's own result after OK, so the editor sees the outcome
                // that clicking OK produced.
                return save->result();
            }
            if (auto *editor = qobject_cast<TfrmPreview *>(&d)) {
                editor->tbBrightness->setValue(80);
                editor->btnSaveAs->click();
                // The editor is closed without accepting once Save As has run, so only the saved
                // copy changes on disk.
                return QDialog::Rejected;
            }
            return QDialog::Rejected;
        });
        b->Actions().mnuImage_Edit->trigger();
        // The editor opens first, and its Save As opens the save dialog inside it.
        QCOMPARE(opened, (QStringList{"Edit b.jpg", "Save Image As"}));
        QVERIFY(QFile::exists(root + "/Copy of b.png"));
        QTRY_VERIFY(IndexOf(*b, "Copy of b.png") >= 0);
        // The new copy joins the list, but the selection stays on the edited picture.
        QTRY_COMPARE(b->List()->Selected() ? b->List()->Selected()->GetFileName() : QString(), QStringLiteral("b.jpg"));
        QVERIFY(boxes->shown.isEmpty());
    }
};

GLIMORA_QTEST_MAIN(TestBrowserEdit)
#include "tst_BrowserEdit.moc"
