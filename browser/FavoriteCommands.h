#pragma once

#include "browser/BrowserContext.h"

#include <QHash>
#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QToolButton;

// The favourite folders in the browser: the favourites of the "Cop&y To" and
// "&Move To" submenus, the fifteen favourites buttons (copy, move and go-to
// zones, their cursors and the drops of the selection on them), the button
// menu that assigns a favourite or a folder of one's choice, and the tree's
// "&Add To Favorites...". A favourite whose folder is gone is reported when
// it is used; nothing is copied or moved then.
class TFavoriteCommands : public QObject {
    Q_OBJECT
public:
    explicit TFavoriteCommands(IBrowserContext &context);

    // Copy To / Move To of a favourite's folder, with the refusals of the
    // favourite commands (nothing selected, a folder that is gone).
    bool CopyToFavorite(const QString &folder);
    bool MoveToFavorite(const QString &folder);

    // The favourites of "Favorite Directories.Dir" in the Copy To and Move
    // To submenus of the Image menu and the list's popup.
    void FillTargetMenus();
    // The same in the buttons' menu, above its "Select A Directory" item.
    void FillFavoritesPopup();

    // A press on a favourites button at x (from its left edge).
    void ButtonMouseDown(QAction *button, int x);
    // The button whose menu is open (or was opened last).
    QAction *MenuButton() const { return m_menuButton; }
    void SetMenuButton(QAction *button) { m_menuButton = button; }

    // "&Select A Directory To Assign To This Button...".
    void SelectDirectoryForButton();
    // The tree's "&Add To Favorites...".
    void AddToFavorites();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool RunOnFavorite(const QString &folder, bool move);
    void FillMenu(QMenu *menu, const QStringList &lines, bool move);
    void AssignFavorite(QAction *button, const QString &name, const QString &folder);
    QString FitCaption(QAction *button, const QString &name) const;
    bool FolderReady(const QString &folder);
    QString CurrentFolder() const;
    bool DropAllowed(QAction *button, int x, bool *move) const;

    IBrowserContext &m_ctx;
    QHash<QObject *, QAction *> m_buttons;
    QPointer<QAction> m_menuButton;
};
