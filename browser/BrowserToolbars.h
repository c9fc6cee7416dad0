#pragma once

#include <QList>
#include <QString>

class QAction;
class QLabel;
class QMainWindow;
class QToolBar;
class QToolButton;
class QWidget;
struct TBrowserActions;

// The browser's toolbars in the window's docks: main, image, sorter, three
// favourites bars and the CD player, each button with its glyph and hint.
// Dock, row, order, floating state and visibility are kept in the settings
// store under "Browser\Toolbars".
struct TBrowserToolbars {
    QToolBar *tbMain = nullptr;
    QToolBar *tbImage = nullptr;
    QToolBar *tbSorter = nullptr;
    QToolBar *tbFavorites1 = nullptr;
    QToolBar *tbFavorites2 = nullptr;
    QToolBar *tbFavorites3 = nullptr;
    QToolBar *tbCD = nullptr;

    // tbMain
    QAction *btnViewer = nullptr;
    QAction *btnSlideShow = nullptr;
    QAction *btnEditor = nullptr;
    QAction *btnSorter = nullptr;   // toggle
    QAction *btnPreview = nullptr;  // toggle
    QAction *btnFind = nullptr;     // drop-down only
    QAction *btnSend = nullptr;
    QAction *tbViews = nullptr;
    QAction *btnPreferences = nullptr;
    QAction *btnHomepage = nullptr;
    QAction *btnContentsAndIndex = nullptr;
    // tbImage
    QAction *btnPrint = nullptr;
    QAction *btnRename = nullptr;
    QAction *btnProperties = nullptr;
    QAction *btnEmptyTrashcan = nullptr;
    // tbSorter
    QAction *btnFirst = nullptr;
    QAction *btnPrevious = nullptr;
    QAction *btnNext = nullptr;
    QAction *btnLast = nullptr;
    QAction *btnCut = nullptr;
    QAction *btnCopy = nullptr;
    QAction *btnPaste = nullptr;
    QAction *btnDelete = nullptr;
    QAction *btnUndo = nullptr;
    // tbFavorites1..3: btnFav1 … btnFav15
    QList<QAction *> btnFav;
    // tbCD
    QWidget *pnlCDTime = nullptr;
    QLabel *Track = nullptr;
    QLabel *TimeDisp = nullptr;
    QAction *tbCDSeperator = nullptr;
    QList<QAction *> cdButtons; // Play, Pause, Stop, Previous Track, Rewind, Fast Forward, Next Track, Eject

    QList<QToolBar *> All() const;
    // The button widget of an action on one of the bars.
    QToolButton *Button(QAction *action) const;

    // Text labels on the main, image and sorter bars; read back from the
    // Preferences button.
    bool TextLabels() const;
    void SetTextLabels(bool on);

    // The CD bar's time panel and buttons.
    void SetCDTimerVisible(bool on);
    void SetCDControlsVisible(bool on, bool fromToggle);
    bool CDTimerVisible() const;
    bool CDControlsVisible() const;

    // Toolbar layout from and to the settings store; false when none was stored.
    bool RestoreLayout(QMainWindow *window) const;
    void SaveLayout(QMainWindow *window) const;

    // The favourites buttons from and to "General\Favorites".
    void LoadFavorites();
    void SaveFavorites() const;
    // Every favourites button showing `caption` goes back to its designed,
    // unbound state (the favourite was deleted).
    void UnbindFavorites(const QString &caption);
    // The button now stands for `folder`, named `caption`, with its glyph.
    void BindFavorite(QAction *button, const QString &caption, const QString &folder);
};

// The width of the favourites buttons' glyph strip (copy and move zones).
inline constexpr int kFavoriteGlyphWidth = 46;

// Builds the bars into the window's docks at their designed places, with
// their drop-down menus from `actions`. Buttons whose commands come later
// say "This feature is not yet implemented."; the browser connects the rest.
void BuildBrowserToolbars(TBrowserToolbars &t, QMainWindow *window, const TBrowserActions &actions);

inline const QString kToolbarsKey = QStringLiteral("Browser\\Toolbars");
