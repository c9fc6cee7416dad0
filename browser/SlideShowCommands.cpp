/*
 * Connects the browser's slide-show commands to TfrmSlideShow and answers the calls a show makes
 * back through ISlideShowHost. Start builds the show's picture list from the selection, the whole
 * list or a settings set's folder, and may walk subfolders under a progress window. It then shows
 * the show full screen, or deletes it when no picture was found. ViewFile, ShowFolder and StartSet
 * are the command-line starts, and each start first deletes any existing
 * TfrmSlideShow::Instance(), so at most one show exists. When a show closes, SlideShowClosed
 * brings back the browser window, the selection, the preview and the loader.
 */
#include "browser/SlideShowCommands.h"
#include "stealth/DriveOpening.h"

#include "filesys/PathUtils.h"
#include "base/Messages.h"
#include "browser/CommandGuards.h"
#include "filesys/FileSystem.h"
#include "platform/Desktop.h"
#include "platform/Paths.h"
#include "services/Preferences.h"
#include "viewing/SlideShow.h"
#include "viewing/SlideShowProgress.h"
#include "widgets/DirTreeView.h"
#include "widgets/QvListView.h"
#include "widgets/QvPreview.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>

TSlideShowCommands::TSlideShowCommands(IBrowserContext &context) : QObject(context.Window()), m_ctx(context)
{
    ConnectItems();
}

// Only a show whose parent is this browser's window is deleted here; a show under another parent
// is left alone.
TSlideShowCommands::~TSlideShowCommands()
{
    // The show asks this object back; it goes first.
    if (TfrmSlideShow *show = TfrmSlideShow::Instance(); show && show->parentWidget() == m_ctx.Window())
        delete show;
}

void TSlideShowCommands::ConnectItems()
{
    const TBrowserActions &a = m_ctx.Actions();
    const TBrowserToolbars &t = m_ctx.Toolbars();
    // take skips an absent item, takes a present one over and connects it to the given handler.
    const auto take = [this](QAction *act, std::function<void()> fn) {
        if (!act)
            return;
        TakeOverCommand(act);
        connect(act, &QAction::triggered, this, std::move(fn));
    };
    // The button and the list's pop-up start set 0 from the selection. The Image menu's Default
    // item starts set 0 with the whole list.
    take(t.btnSlideShow, [this] { Start(0, true, false); });
    take(a.popBrowser_SlideShow, [this] { Start(0, true, false); });
    take(a.mnuImage_SlideShow_Default, [this] { Start(0, false, false); });
    // The n is 1-based: the first entry of mnuImage_SlideShow_Settings starts set 1, the second
    // set 2, and so on.
    for (int n = 1; n <= a.mnuImage_SlideShow_Settings.size(); ++n)
        take(a.mnuImage_SlideShow_Settings.at(n - 1), [this, n] { Start(n, false, false); });
    if (a.popLayout) {
        for (QAction *act : a.popLayout->actions()) {
            // Separators and submenu entries are skipped. Each other layout item carries its
            // layout number in data(). Choosing it writes that number into set 0's PaneLayout and
            // starts from the selection.
            if (act->isSeparator() || act->menu())
                continue;
            const int layout = act->data().toInt();
            take(act, [this, layout] {
                Preferences().SlideShow(0).PaneLayout = quint8(layout);
                Start(0, true, false);
            });
        }
    }
    // The set titles are refreshed each time the Image > Slide Show menu opens.
    if (a.mnuImage_SlideShow)
        connect(a.mnuImage_SlideShow, &QMenu::aboutToShow, this, &TSlideShowCommands::SettingsMenuOpening);

    // Ctrl+M and Ctrl+S: the selection with the layout last used in a show
    // ("SlideShow" "Current Layout"), each key with its own default.
    const std::pair<Qt::Key, int> storedLayoutKeys[] = {{Qt::Key_M, 4}, {Qt::Key_S, 0}};
    for (const auto &[key, fallback] : storedLayoutKeys) {
        // Each key gets a window-level action, so the shortcut works without a menu item. The
        // key's default is the fallback of the read, 4 for Ctrl+M and 0 for Ctrl+S. The result is
        // clamped to 0 … 4, so a stored 7 becomes 4.
        auto *act = new QAction(this);
        act->setObjectName(key == Qt::Key_M ? QStringLiteral("actSlideShowStoredLayoutM")
                                            : QStringLiteral("actSlideShowStoredLayoutS"));
        act->setShortcut(QKeySequence(Qt::CTRL | key));
        m_ctx.Window()->addAction(act);
        connect(act, &QAction::triggered, this, [this, fallback] {
            const int layout = ReadSettingInt(QStringLiteral("SlideShow"), QStringLiteral("Current Layout"), fallback);
            Preferences().SlideShow(0).PaneLayout = quint8(qBound(0, layout, 4));
            Start(0, true, false);
        });
    }
}

void TSlideShowCommands::SettingsMenuOpening()
{
    const TBrowserActions &a = m_ctx.Actions();
    for (int n = 1; n <= a.mnuImage_SlideShow_Settings.size(); ++n) {
        // A set with an empty title keeps the item's current text.
        const QString title = Preferences().SlideShow(n).Title;
        if (!title.isEmpty())
            a.mnuImage_SlideShow_Settings.at(n - 1)->setText(title);
    }
    // The Default item follows the Slide-show button's enabled state. It is left unchanged when
    // either item is missing.
    if (a.mnuImage_SlideShow_Default && m_ctx.Toolbars().btnSlideShow)
        a.mnuImage_SlideShow_Default->setEnabled(m_ctx.Toolbars().btnSlideShow->isEnabled());
}

// Returns the current tree node's path when that node is a folder; otherwise it returns the home
// folder.
QString TSlideShowCommands::CurrentFolder() const
{
    TQvTreeNode *node = m_ctx.State().CurrentNode;
    if (node && node->Item() && ItemAttributes(node->Item(), faFolder))
        return node->Item()->GetPath();
    return Paths::HomeFolder();
}

void TSlideShowCommands::Start(int set, bool fromSelection, bool singleImage)
{
    QWidget *window = m_ctx.Window();
    QPointer<TfrmSlideShow> show;
    TfrmSlideShowProgress *progress = nullptr;
    // finish deletes any progress window and enables the browser window again. Every way out of
    // the body calls it. The check after Guarded also calls it when the body left without reaching
    // it.
    const auto finish = [&] {
        delete progress;
        progress = nullptr;
        window->setEnabled(true);
    };
    Guarded("Show Slide Show", [&] {
        TBusyCursor busy;
        // A new start begins afresh: a show already open goes without asking back.
        delete TfrmSlideShow::Instance();
        // show is a QPointer, so it turns null if the show is deleted while events are processed
        // during the folder walk below.
        show = TfrmSlideShow::Create(this, nullptr, window);
        // The one-picture start turns shuffle off and opens as a viewer before the set is applied.
        // Its single pane is set only after ApplySettings.
        if (singleImage) {
            show->SetShuffled(false);
            show->SetOpenAsViewer(true);
        }
        show->ApplySettings(set);
        if (singleImage)
            show->UseOnePane();
        const TSlideShowPreferences &prefs = Preferences().SlideShow(set);

        // For set 0, d stays empty and the pictures come from the list. For any other set, d is
        // the set's Directory, or the current folder when Directory is empty.
        QString d;
        if (set != 0) {
            d = prefs.Directory.isEmpty() ? CurrentFolder() : prefs.Directory;
            TFileSystem *registry = TFileSystem::Instance();
            // A folder inside a closed drive: the drive is opened first,
            // with the usual password attempts.
            if (registry && OpenDriveOfPath(d) && registry->IsFolder(d)) {
                // The folder is listed in the browser at once and the loader is pumped, so the
                // list read below holds that folder's items.
                m_ctx.ListFolderNow(d);
                m_ctx.PumpLoader();
            } else {
                ShowInfo(QStringLiteral("The directory ") + d + QStringLiteral(" could not be found.") +
                         QStringLiteral("\r\r") + QStringLiteral("Showing images in current directory."));
                d = CurrentFolder();
            }
        }

        show->ClearList();
        // Walking subfolders applies only to multi-picture shows. It overrides fromSelection, so
        // the whole list is used.
        const bool subfolders = prefs.Option(spUseSubdirectories) && !singleImage;
        if (subfolders)
            fromSelection = false;
        TQvListView *list = m_ctx.List();
        QList<int> indexes;
        // A hidden browser (a start from the command line) lists nothing:
        // the set's folder is searched directly.
        const bool direct = !window->isVisible() && !d.isEmpty();
        if (direct)
            show->AddFolder(d, subfolders);
        else if (fromSelection)
            indexes = list->SelectedIndexes();
        // A selection of one item that is not a folder counts as no selection. For example, one
        // selected picture gives the whole list, and the show then starts on that picture. One
        // selected folder is kept.
        if (fromSelection && indexes.size() == 1 && !ItemAttributes(list->Item(indexes.first()), faFolder))
            indexes.clear();
        // Without the direct search, an empty selection or a whole-list start takes every row; a
        // Count of 3 gives 0, 1, 2.
        if (!direct && (indexes.isEmpty() || !fromSelection)) {
            indexes.clear();
            for (int i = 0; i < list->Count(); ++i)
                indexes << i;
        }
        QStringList folders;
        // Pictures go straight into the show. Folders are only collected, and are searched below
        // only when subfolders is on.
        for (int i : indexes) {
            IFSItem *item = list->Item(i);
            if (IsImageItem(item))
                show->AddPath(item->GetPath());
            else if (ItemAttributes(item, faFolder))
                folders << item->GetPath();
        }

        // The browser window is disabled while folders are searched, and processEvents keeps the
        // progress window live. A cancel, a show deleted meanwhile, or a failing AddFolder deletes
        // the show and ends the start.
        if (subfolders && !folders.isEmpty()) {
            window->setEnabled(false);
            progress = new TfrmSlideShowProgress(window);
            progress->SetFolderCount(int(folders.size()));
            progress->show();
            for (int i = 0; i < folders.size(); ++i) {
                progress->SetFolderIndex(i);
                progress->SetFolder(folders.at(i));
                QCoreApplication::processEvents();
                if (!show || progress->Cancelled() || !show->AddFolder(folders.at(i), true, progress)) {
                    delete show.data();
                    finish();
                    return;
                }
                progress->SetFound(show->List().Count());
            }
            progress->Complete();
        }

        // With at least one picture, a selection start begins on the selected picture, and the
        // one-picture start begins on the focused one.
        if (show->List().Count() > 0) {
            IFSItem *selected = list->Selected();
            if (fromSelection && IsImageItem(selected))
                show->SetStartPath(selected->GetPath());
            else if (singleImage && IsImageItem(list->Item(list->FocusedIndex())))
                show->SetStartPath(list->Item(list->FocusedIndex())->GetPath());
            // The browser's picture is behind the show: only its screen copy stays.
            m_ctx.PreviewControl()->ReleaseImage();
            show->showFullScreen();
            show->raise();
            show->activateWindow();
            finish();
            return;
        }
        // No pictures: the status line is cleared, the message names the folder when d is set, and
        // the show is deleted.
        finish();
        ShowStatus(QString());
        ShowInfo(d.isEmpty() ? QStringLiteral("There are no images to show.\r\rCanceling slideshow.")
                             : QStringLiteral("There are no images in the directory '") + d +
                                   QStringLiteral("'.\r\rCanceling slideshow."));
        delete show.data();
    });
    // progress is still set only when the body left without calling finish. In that case the
    // unfinished show is deleted and the window is enabled again.
    if (progress) {
        delete show.data();
        finish();
    }
}

// Loads the picture's folder without subfolders into an unshuffled one-pane show that starts on
// path. When the folder's list does not hold path, the show is deleted and false is returned.
bool TSlideShowCommands::ViewFile(const QString &path, bool exitApplication)
{
    bool shown = false;
    Guarded("Show Slide Show", [&] {
        delete TfrmSlideShow::Instance();
        TfrmSlideShow *show = TfrmSlideShow::Create(this, nullptr, m_ctx.Window());
        show->SetShuffled(false);
        show->ApplySettings(0);
        show->UseOnePane();
        const QString folder = ExtractFileDir(path);
        show->AddFolder(folder, false);
        if (show->List().IndexOf(path) < 0) {
            // Not a picture of ours: the browser shows its folder instead.
            delete show;
            return;
        }
        // Only a command-line start records the folder as the start folder. A dropped picture
        // leaves the start folder unchanged.
        if (exitApplication)
            Preferences().General->StartFolder = folder;
        show->SetExitApplicationVisible(exitApplication);
        show->SetOpenAsViewer(true);
        show->SetStartPositionPreset(true);
        show->SetStartPath(path);
        show->showFullScreen();
        shown = true;
    });
    return shown;
}

// Uses set 0's subfolder option. The folder is recorded as the start folder even when it holds no
// pictures and false is returned.
bool TSlideShowCommands::ShowFolder(const QString &folder)
{
    bool shown = false;
    Guarded("Show Slide Show", [&] {
        delete TfrmSlideShow::Instance();
        TfrmSlideShow *show = TfrmSlideShow::Create(this, nullptr, m_ctx.Window());
        show->ApplySettings(0);
        show->AddFolder(folder, Preferences().SlideShow(0).Option(spUseSubdirectories));
        Preferences().General->StartFolder = folder;
        if (show->List().IsEmpty()) {
            delete show;
            return;
        }
        show->SetExitApplicationVisible(true);
        show->SetStartPositionPreset(true);
        show->showFullScreen();
        shown = true;
    });
    return shown;
}

// Start reports nothing, so success is judged by a visible show afterwards. Only then is "Exit
// Application" offered.
bool TSlideShowCommands::StartSet(int set)
{
    Start(set, false, false);
    TfrmSlideShow *show = TfrmSlideShow::Instance();
    if (!show || !show->isVisible())
        return false;
    show->SetExitApplicationVisible(true);
    return true;
}

// A deletion from the show goes through the browser's own single-path delete.
bool TSlideShowCommands::DeleteShownFile(const QString &path) { return m_ctx.DeleteOnePath(path); }

// A browser that was hidden, as at a command-line start, is shown again.
void TSlideShowCommands::SlideShowClosed(const QString &lastShownPath)
{
    QWidget *window = m_ctx.Window();
    if (window->isHidden())
        window->show();
    // An empty path selects nothing.
    if (!lastShownPath.isEmpty())
        Guarded("Select File", [&] { m_ctx.ShowFile(lastShownPath); });
    // The preview let go of its picture for the show.
    m_ctx.QueuePreview();
    // The thumbnails waited while the show had the loader.
    QTimer::singleShot(0, this, [this] { m_ctx.PumpLoader(); });
}

// The exit is posted to the browser as wmUserExitApp rather than carried out inside the show's
// call.
void TSlideShowCommands::ExitProgram() { m_ctx.PostBrowserMessage(wmUserExitApp); }
