#pragma once

#include "filesys/FSItem.h"
#include "filesys/IconManager.h"
#include "filesys/NSFileSystem.h"
#include "pictures/MetaManager.h"
#include "pictures/TaskForm.h"
#include "base/Messages.h"
#include "services/Preferences.h"
#include "browser/Browser.h"
#include "browser/BrowserNavigation.h"
#include "widgets/DirTreeView.h"
#include "widgets/QvListView.h"
#include "dialogs/DialogProvider.h"
#include "imagekit/ImageKit.h"
#include "platform/SettingsStore.h"
#include "tests/support/TestHome.h"

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QSize>
#include <QStringList>
#include <QTest>

#include <memory>

// What the browser window's tests need around it, and what they ask of its
// file list, by file name.
namespace BrowserTest {

// The program-wide services a browser window uses, fresh for each test in a
// temporary home; they go in the reverse order.
struct TServices {
    TTestHome home;
    std::unique_ptr<TRecordingMessageProvider> boxes;

    TServices()
    {
        TSettingsStore::ResetInstance();
        InitializePreferences();
        Preferences().General->SetOption(gpConfirmExit, false);
        boxes = std::make_unique<TRecordingMessageProvider>();
        TIconManager::Create();
        ImgInit();
        CreateMetaManager(home.DataDir());
        taskForm = std::make_unique<TTaskForm>();
        TTaskForm::SetInstance(taskForm.get());
        // A test may take the printer away; the next starts with one.
        TBrowserNavigation::HasPrinter = [] { return true; };
    }
    ~TServices()
    {
        TTaskForm::SetInstance(nullptr);
        taskForm.reset();
        FreeMetaManager();
        TNSFileSystem::Destroy();
        TIconManager::Destroy();
        SetDialogHook(nullptr);
        boxes.reset();
        TSettingsStore::ResetInstance();
    }
    TServices(const TServices &) = delete;
    TServices &operator=(const TServices &) = delete;

private:
    std::unique_ptr<TTaskForm> taskForm;
};

// A JPEG padded to `size` bytes (decoders stop at the end-of-image mark).
inline void WriteJpeg(const QString &path, int w, int h, QColor color, qint64 size = 0)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    QVERIFY(img.save(path, "JPG"));
    if (size > 0) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        QVERIFY(f.size() < size);
        f.write(QByteArray(int(size - f.size()), '\0'));
    }
}

inline void WriteFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// How Open shows the window: drags want it raised for the mouse, keys want
// it to have the focus before they go.
enum class TShow { Exposed, Raised, Active };

// Shows a browser on the folder (empty: the start folder as it is set).
inline std::unique_ptr<TfrmBrowser> Open(const QString &folder = QString(), bool holdLoader = false,
                                         TShow show = TShow::Exposed, QSize size = QSize())
{
    if (!folder.isEmpty())
        Preferences().General->StartFolder = folder;
    auto b = std::make_unique<TfrmBrowser>();
    // A file operation in progress keeps the pump from starting.
    b->Context().State().FileOpInProgress = holdLoader;
    if (!size.isEmpty())
        b->resize(size);
    b->show();
    if (show != TShow::Exposed)
        b->activateWindow();
    if (show == TShow::Active) {
        if (!QTest::qWaitForWindowActive(b.get()))
            qWarning("browser not active");
    } else if (!QTest::qWaitForWindowExposed(b.get())) {
        qWarning("browser not exposed");
    }
    return b;
}

inline TQvTreeNode *TreeChild(TQvTreeNode *node, const QString &name)
{
    for (int i = 0; node && i < node->childCount(); ++i)
        if (node->ChildNode(i)->Item()->GetFileName() == name)
            return node->ChildNode(i);
    return nullptr;
}

// The texts of the message boxes shown so far.
inline QStringList BoxTexts(const TRecordingMessageProvider &boxes)
{
    QStringList texts;
    for (const TMessageRequest &r : boxes.shown)
        texts << r.text;
    return texts;
}

inline int IndexOf(TfrmBrowser &b, const QString &name)
{
    for (int i = 0; i < b.List()->Count(); ++i)
        if (b.List()->Item(i)->GetFileName() == name)
            return i;
    return -1;
}

inline QStringList Names(TfrmBrowser &b)
{
    QStringList names;
    for (int i = 0; i < b.List()->Count(); ++i)
        names << b.List()->Item(i)->GetFileName();
    return names;
}

inline QStringList Selected(TfrmBrowser &b)
{
    QStringList names;
    for (int i : b.List()->SelectedIndexes())
        names << b.List()->Item(i)->GetFileName();
    return names;
}

// Selects exactly the named items (each must be listed); `focus` moves the
// focus along too, for the keys that act on the focused item.
inline void Select(TfrmBrowser &b, const QStringList &names, bool focus = false)
{
    b.List()->ClearSelection();
    for (const QString &n : names) {
        const int i = IndexOf(b, n);
        QVERIFY2(i >= 0, qPrintable(n));
        b.List()->SetSelected(i, true);
        if (focus)
            b.List()->SetFocused(i);
    }
}

} // namespace BrowserTest
