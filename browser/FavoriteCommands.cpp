/*
 * Drives the favourites buttons and the favourites menus. The constructor filters mouse and drag
 * events on each button widget, refills the Copy To and Move To submenus when the Image or browser
 * menu opens, and refills the favourites popup when a button's arrow opens it. A press or drop on
 * a bound button is mapped from its x position to a copy, move or go-to zone, and copy and move
 * both end in RunOnFavorite, which checks the selection and the folder before the context copies
 * or moves. m_menuButton, set on a left press and when the popup opens, tells the popup's items
 * and Select Directory which button to bind.
 */
#include "browser/FavoriteCommands.h"

#include "base/Formatting.h"
#include "base/Messages.h"
#include "browser/CommandGuards.h"
#include "browser/FavoriteZones.h"
#include "dialogs/DialogProvider.h"
#include "dialogs/FavoriteFolderDialog.h"
#include "dialogs/FavoritesNotBindedDialog.h"
#include "filesys/FileSystem.h"
#include "services/FavoriteDirectories.h"
#include "services/Preferences.h"
#include "widgets/DirTreeView.h"
#include "widgets/QvListView.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolButton>

namespace {

// Stored instead of an empty name or folder.
const QString kNone = QStringLiteral("{NONE}");

QString OrNone(const QString &text) { return text.isEmpty() ? kNone : text; }

// The name and folder chosen in the dialog ("{NONE}" for an empty field). The
// dialog asked before a missing folder is made; it is made here.
std::pair<QString, QString> ChosenFavorite(const TfrmSelectFavoriteDirectory &dlg)
{
    const QString name = OrNone(dlg.txtName->text());
    const QString folder = OrNone(dlg.txtDirectory->text());
    // When the folder cannot be made, the error is shown but the pair is still returned with the
    // folder as typed, and the callers go on to bind or save it.
    TFileSystem *fs = TFileSystem::Instance();
    if (fs && folder != kNone && !fs->IsFolder(folder) && !fs->ForceFolders(folder))
        ShowError(QStringLiteral("The directory '") + folder + QStringLiteral("' could not be created."));
    return {name, folder};
}

void AppendToFavorites(const QString &name, const QString &folder)
{
    if (!AppendFavoriteLine(name, folder))
        ShowError(QStringLiteral("The favorite directories could not be saved."));
}

// A favourite's name as a menu caption: its own '&' stays a character.
QString MenuCaption(const QString &line, bool withPath)
{
    // With paths shown the caption is "name  (path)"; each '&' is doubled so Qt does not treat it
    // as a mnemonic, e.g. "A&B" becomes "A&&B".
    QString caption = FavoriteName(line);
    if (withPath)
        caption += QStringLiteral("  (") + FavoritePath(line) + QLatin1Char(')');
    return caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

bool IsBound(const QAction *button) { return button->data().toInt() != -1; }

} // namespace

// Buttons without a tool button are skipped. Mouse tracking makes moves arrive with no button
// held, so the cursor can follow the zones, and accepting drops lets drags reach the filter.
TFavoriteCommands::TFavoriteCommands(IBrowserContext &context) : QObject(context.Window()), m_ctx(context)
{
    TBrowserActions &a = m_ctx.Actions();
    for (QAction *button : m_ctx.Toolbars().btnFav) {
        QToolButton *widget = m_ctx.Toolbars().Button(button);
        if (!widget)
            continue;
        m_buttons.insert(widget, button);
        widget->setMouseTracking(true);
        widget->setAcceptDrops(true);
        widget->installEventFilter(this);
    }
    for (QMenu *menu : {a.mnuImage, a.popBrowser})
        connect(menu, &QMenu::aboutToShow, this, &TFavoriteCommands::FillTargetMenus);
    connect(a.popFavorites, &QMenu::aboutToShow, this, &TFavoriteCommands::FillFavoritesPopup);
    // Both menu actions are optional; a missing one is simply not connected.
    if (QAction *select = a.Action(QStringLiteral("popFavorites_SelectDirectory"))) {
        TakeOverCommand(select);
        connect(select, &QAction::triggered, this, &TFavoriteCommands::SelectDirectoryForButton);
    }
    if (QAction *add = a.popDirectory_AddToFavorites) {
        TakeOverCommand(add);
        connect(add, &QAction::triggered, this, &TFavoriteCommands::AddToFavorites);
    }
}

QString TFavoriteCommands::CurrentFolder() const
{
    // Empty when there is no current node or it has no item.
    const TQvTreeNode *node = m_ctx.State().CurrentNode;
    return node && node->Item() ? node->Item()->GetPath() : QString();
}

// ================================================================ copy, move

bool TFavoriteCommands::CopyToFavorite(const QString &folder) { return RunOnFavorite(folder, false); }

bool TFavoriteCommands::MoveToFavorite(const QString &folder) { return RunOnFavorite(folder, true); }

bool TFavoriteCommands::FolderReady(const QString &folder)
{
    // Without a file system or with an empty folder this fails, and the error shows the folder
    // text as given.
    TFileSystem *fs = TFileSystem::Instance();
    if (fs && !folder.isEmpty() && fs->IsFolder(folder))
        return true;
    // Never somewhere else: a favourite whose folder is gone only says so.
    const QString shown = fs && !folder.isEmpty() ? fs->DisplayPath(folder) : folder;
    ShowError(QStringLiteral("The favorite directory '") + shown + QStringLiteral("' does not exist."));
    return false;
}

bool TFavoriteCommands::RunOnFavorite(const QString &folder, bool move)
{
    // Stays false when nothing is selected, the folder is missing or the call throws, since
    // Guarded reports the error and returns.
    bool ok = false;
    Guarded(move ? "Move To" : "Copy To", [&] {
        if (m_ctx.List()->SelectedCount() == 0) {
            ShowStatus(move ? QStringLiteral("Cannot move: no files selected") : QStringLiteral("Cannot copy: no files selected"),
                       mbExclamationBeep);
            return;
        }
        if (!FolderReady(folder))
            return;
        ok = move ? m_ctx.MoveSelectionTo(folder) : m_ctx.CopySelectionTo(folder);
    });
    return ok;
}

// ===================================================================== menus

void TFavoriteCommands::FillMenu(QMenu *menu, const QStringList &lines, bool move)
{
    // Everything but the last item ("Select Directory...") is ours.
    const QList<QAction *> items = menu->actions();
    // A menu with no items is left untouched, so there is no last item to keep.
    if (items.isEmpty())
        return;
    QAction *keep = items.last();
    // The separator from an earlier fill is removed along with the old items, and each removed
    // action is scheduled for deletion.
    for (QAction *act : items) {
        if (act == keep)
            continue;
        menu->removeAction(act);
        act->deleteLater();
    }
    // With no lines only the kept last item remains, without a separator.
    if (lines.isEmpty())
        return;
    QAction *separator = menu->insertSeparator(keep);
    const bool withPath = Preferences().General->Option(gpFavoritesShowDirectories);
    // Each new item goes before the separator, so the favourites keep the file's order and the
    // separator sits between them and the kept item.
    for (const QString &line : lines) {
        const QString folder = FavoritePath(line);
        auto *item = new QAction(MenuCaption(line, withPath), menu);
        item->setToolTip(folder);
        item->setStatusTip(folder);
        item->setData(folder);
        menu->insertAction(separator, item);
        // Items of the favourites popup bind the button that opened it and save the bars; items of
        // the other menus copy or move the selection.
        if (menu == m_ctx.Actions().popFavorites) {
            const QString name = FavoriteName(line);
            connect(item, &QAction::triggered, this, [this, name, folder] {
                Guarded("Assign Favorite", [&] {
                    if (m_menuButton) {
                        AssignFavorite(m_menuButton, name, folder);
                        m_ctx.Toolbars().SaveFavorites();
                    }
                });
            });
        } else {
            connect(item, &QAction::triggered, this, [this, folder, move] { RunOnFavorite(folder, move); });
        }
    }
}

void TFavoriteCommands::FillTargetMenus()
{
    // When the favourites file is missing, the last fill stays in the menus.
    Guarded("Fill Favorite Directory Menus", [this] {
        // Without the file the menus stay as they are.
        if (!FavoritesFileExists())
            return;
        const QStringList lines = ReadFavoriteLines();
        const TBrowserActions &a = m_ctx.Actions();
        // Both Copy To menus and both Move To menus get the same lines.
        for (QMenu *menu : {a.mnuImage_CopyTo, a.popBrowser_CopyTo})
            FillMenu(menu, lines, false);
        for (QMenu *menu : {a.mnuImage_MoveTo, a.popBrowser_MoveTo})
            FillMenu(menu, lines, true);
    });
}

void TFavoriteCommands::FillFavoritesPopup()
{
    // When no button is down, m_menuButton keeps the value set by the last left press.
    Guarded("Fill FavoriteDir Popup Menus", [this] {
        // The button whose arrow is down opened the menu.
        for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it)
            if (static_cast<QToolButton *>(it.key())->isDown())
                m_menuButton = it.value();
        if (!FavoritesFileExists())
            return;
        FillMenu(m_ctx.Actions().popFavorites, ReadFavoriteLines(), false);
    });
}

// =================================================================== binding

QString TFavoriteCommands::FitCaption(QAction *button, const QString &name) const
{
    const QToolButton *widget = m_ctx.Toolbars().Button(button);
    if (!widget)
        return name;
    // The caption's room: the button less its glyph strip, margins and arrow.
    const int room = widget->width() - kFavoriteGlyphWidth - 32;
    const QFontMetrics metrics(widget->font());
    return FitPathToWidth(name, [&metrics](const QString &s) { return metrics.horizontalAdvance(s); }, room);
}

void TFavoriteCommands::AssignFavorite(QAction *button, const QString &name, const QString &folder)
{
    m_ctx.Toolbars().BindFavorite(button, FitCaption(button, name), folder);
}

void TFavoriteCommands::SelectDirectoryForButton()
{
    Guarded("Select Favorite Directory", [this] {
        QAction *button = m_menuButton;
        // Without a button chosen by a press or the popup, nothing happens.
        if (!button)
            return;
        TfrmSelectFavoriteDirectory dlg(m_ctx.Window());
        dlg.setWindowTitle(QStringLiteral("Select Directory"));
        dlg.lblExplination->setText(
            QStringLiteral("Select a directory below to assign it to the currently selected favorites button. This will "
                           "also add the directory to the Favorite Directories list which you can access in the "
                           "Preferences dialog."));
        dlg.AutoName = true;
        if (ExecDialog(dlg) != QDialog::Accepted)
            return;
        // The button is bound and the bars saved before the folder is added to the favourites
        // list.
        const auto [name, folder] = ChosenFavorite(dlg);
        AssignFavorite(button, name, folder);
        m_ctx.Toolbars().SaveFavorites();
        AppendToFavorites(name, folder);
    });
}

void TFavoriteCommands::AddToFavorites()
{
    Guarded("Add To Favorites", [this] {
        TfrmSelectFavoriteDirectory dlg(m_ctx.Window());
        dlg.setWindowTitle(QStringLiteral("Add Directory to Favorites"));
        dlg.lblExplination->setText(
            QStringLiteral("Please give this directory a name.\nYou can subsequently access this directory using a "
                           "favorites button or else the 'Copy To' and 'Move To' menu items."));
        dlg.AutoName = true;
        // The dialog starts at the current folder; the result is only added to the list and bound
        // to no button.
        dlg.SetDirectory(CurrentFolder());
        if (ExecDialog(dlg) != QDialog::Accepted)
            return;
        const auto [name, folder] = ChosenFavorite(dlg);
        AppendToFavorites(name, folder);
    });
}

// =================================================================== buttons

void TFavoriteCommands::ButtonMouseDown(QAction *button, int x)
{
    // A left press on an unbound button opens the note unless it falls in the last 10 pixels,
    // where the arrow is. On a bound button the folder is read from its tool tip, and the click
    // zone picks copy, move or go to.
    Guarded("Fav 1 Mouse Down", [&] {
        const QToolButton *widget = m_ctx.Toolbars().Button(button);
        if (!IsBound(button)) {
            // Not on the arrow: how to assign a folder.
            if (widget && x < widget->width() - 10) {
                TfrmFavoritesNotBinded note(m_ctx.Window());
                ExecDialog(note);
            }
            return;
        }
        const QString folder = button->toolTip();
        switch (FavoriteClickZone(x)) {
        case TFavoriteZone::Copy:
            RunOnFavorite(folder, false);
            break;
        case TFavoriteZone::Move:
            RunOnFavorite(folder, true);
            break;
        case TFavoriteZone::GoTo:
            if (!FolderReady(folder))
                return;
            m_ctx.ShowFolder(folder);
            m_ctx.PumpLoader();
            // The list takes the focus only while the Sorter button is up.
            if (!m_ctx.Toolbars().btnSorter->isChecked())
                m_ctx.List()->setFocus();
            break;
        case TFavoriteZone::None:
            break;
        }
    });
}

bool TFavoriteCommands::DropAllowed(QAction *button, int x, bool *move) const
{
    if (!IsBound(button))
        return false;
    // `*move` is written only past this check, so callers must give it a starting value.
    const TFavoriteZone zone = FavoriteDropZone(x);
    if (zone == TFavoriteZone::None)
        return false;
    *move = zone == TFavoriteZone::Move;
    // Into the folder they are in: nothing to do.
    return CurrentFolder() != button->toolTip();
}

bool TFavoriteCommands::eventFilter(QObject *watched, QEvent *event)
{
    // Objects other than the favourites buttons go straight to the base filter.
    QAction *button = m_buttons.value(watched);
    if (!button)
        return QObject::eventFilter(watched, event);
    auto *widget = static_cast<QToolButton *>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        m_menuButton = button;
        const int x = mouse->position().toPoint().x();
        // Returning true below consumes the press, so the button neither goes down nor opens its
        // menu; a press outside the action zones falls through to the default handling, which
        // opens the menu from the arrow.
        const bool acts = IsBound(button) ? FavoriteClickZone(x) != TFavoriteZone::None : x < widget->width() - 10;
        if (!acts)
            break; // the arrow opens the menu
        ButtonMouseDown(button, x);
        return true;
    }
    case QEvent::MouseMove: {
        if (!IsBound(button)) {
            widget->unsetCursor();
            break;
        }
        switch (FavoriteCursorZone(static_cast<QMouseEvent *>(event)->position().toPoint().x())) {
        case TFavoriteZone::Copy:
            widget->setCursor(Qt::DragCopyCursor);
            break;
        case TFavoriteZone::Move:
            widget->setCursor(Qt::DragMoveCursor);
            break;
        case TFavoriteZone::GoTo:
            widget->setCursor(Qt::PointingHandCursor);
            break;
        case TFavoriteZone::None:
            widget->unsetCursor();
            break;
        }
        break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        bool move = false;
        // Only drags of the browser's own selection onto a bound button are considered; everything
        // else is ignored.
        const bool ownItems = m_ctx.IsSelectionDrag(drag->mimeData()) && IsBound(button);
        if (ownItems && DropAllowed(button, drag->position().toPoint().x(), &move)) {
            drag->setDropAction(move ? Qt::MoveAction : Qt::CopyAction);
            drag->accept();
        } else if (ownItems && event->type() == QEvent::DragEnter) {
            // Taken in so that the moves over the zones are heard; refused here.
            drag->setDropAction(Qt::IgnoreAction);
            // Without this acceptance on entry, the drag would not keep sending moves to this
            // button, so a later move into a valid zone could not be accepted.
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        bool move = false;
        // The drop checks the data and the zone again, because the last move may have been
        // refused.
        if (!m_ctx.IsSelectionDrag(drop->mimeData()) || !DropAllowed(button, drop->position().toPoint().x(), &move)) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(move ? Qt::MoveAction : Qt::CopyAction);
        drop->accept();
        // The folder is read from the button's tool tip, where BindFavorite stored it.
        const QString folder = button->toolTip();
        Guarded("Fav1 Drag Drop", [&] { RunOnFavorite(folder, move); });
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
