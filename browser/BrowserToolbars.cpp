/*
 * Creates the browser's toolbars and buttons, then manages their later state: text labels and
 * fixed button sizes, the CD bar's time panel and controls, the dock layout in the settings store,
 * and the favourites buttons' bindings. BuildBrowserToolbars fills a TBrowserToolbars with every
 * bar and action pointer and docks the bars; the member functions work through those pointers, so
 * they need the build to have run first. A favourites button's action data marks its binding, -1
 * for unbound and any other value for bound, and a bound button's tool tip holds its folder, which
 * the favourites commands read back.
 */
#include "browser/BrowserToolbars.h"

#include "base/Messages.h"
#include "services/Preferences.h"
#include "browser/BrowserActions.h"
#include "widgets/BrowserIcons.h"
#include "widgets/CdBarParts.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QToolBar>
#include <QToolButton>

namespace {

// Icon-only sizes: plain glyph buttons 30 by 30, buttons with a drop-down arrow 40 wide,
// Properties 26 wide; text-label mode uses a 55 by 40 minimum instead.
constexpr int kGlyphButton = 30;
constexpr int kArrowButton = 40;
constexpr int kPropertiesButton = 26;
constexpr int kLabelWidth = 55;
constexpr int kLabelHeight = 40;
// Given to saveState and restoreState; restoreState refuses state saved under another version
// number, so raising this makes every stored layout be ignored.
constexpr int kLayoutVersion = 1;
const QString kFavoritesKey = QStringLiteral("General\\Favorites\\");

// The object name is what saveState and restoreState use to match a stored bar with this one, so
// each bar needs a distinct, lasting name.
QToolBar *Bar(QMainWindow *w, const QString &name, const QString &caption)
{
    auto *tb = new QToolBar(caption, w);
    tb->setObjectName(name);
    tb->setIconSize(QSize(22, 22));
    tb->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return tb;
}

// Tool tip and status tip both show the hint; with `later` set, triggering the action only shows
// the not-yet-implemented message.
QAction *Button(QToolBar *tb, const QString &name, TBrowserGlyph glyph, const QString &hint, bool later = false)
{
    QAction *act = tb->addAction(BrowserIcon(glyph), hint);
    act->setObjectName(name);
    act->setToolTip(hint);
    act->setStatusTip(hint);
    if (later)
        ConnectNotYetImplemented(act);
    return act;
}

// Null when the action has no tool button on that bar, for example a widget action, a separator or
// an action of another bar.
QToolButton *ButtonOf(QToolBar *tb, QAction *act)
{
    return qobject_cast<QToolButton *>(tb->widgetForAction(act));
}

// The popup mode is set only when the action already has its tool button, so this must follow the
// action's addition to the bar.
void WithMenu(QToolBar *tb, QAction *act, QMenu *menu, QToolButton::ToolButtonPopupMode mode)
{
    act->setMenu(menu);
    if (QToolButton *b = ButtonOf(tb, act))
        b->setPopupMode(mode);
}

// The favourites buttons' glyph strip, as wide as their copy and move zones:
// bound, the copy glyph over the copy zone and the move glyph over the move
// zone; unbound, a dimmed favourites glyph; a bound button stored without
// its glyph, nothing (the caption stays where it is).
enum class TFavGlyph { Unbound, Bound, None };

// Paints a 46 by 16 strip: bound puts the copy glyph at x 2 and the cut glyph at x 28, covering 2
// to 18 and 28 to 44; unbound puts the favourites glyph at x 2 at 35 percent opacity; None leaves
// it transparent but the same width, so the caption does not shift.
QIcon FavoriteButtonIcon(TFavGlyph kind)
{
    QPixmap pm(kFavoriteGlyphWidth, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    if (kind == TFavGlyph::Bound) {
        p.drawPixmap(2, 0, BrowserIcon(TBrowserGlyph::Copy).pixmap(16, 16));
        p.drawPixmap(28, 0, BrowserIcon(TBrowserGlyph::Cut).pixmap(16, 16));
    } else if (kind == TFavGlyph::Unbound) {
        p.setOpacity(0.35);
        p.drawPixmap(2, 0, BrowserIcon(TBrowserGlyph::Favorite).pixmap(16, 16));
    }
    // The painter is ended before the pixmap is turned into an icon, so all drawing is finished
    // when the icon is made.
    p.end();
    return QIcon(pm);
}

QIcon UnboundFavoriteIcon() { return FavoriteButtonIcon(TFavGlyph::Unbound); }

bool HasArrow(const QAction *act) { return act->menu() != nullptr; }

} // namespace

// Main, image, sorter, the three favourites bars and the CD bar; Button searches them in this
// order.
QList<QToolBar *> TBrowserToolbars::All() const
{
    return {tbMain, tbImage, tbSorter, tbFavorites1, tbFavorites2, tbFavorites3, tbCD};
}

// The first bar holding a tool button for the action wins; null when no bar has one.
QToolButton *TBrowserToolbars::Button(QAction *action) const
{
    for (QToolBar *tb : All())
        if (QToolButton *b = ButtonOf(tb, action))
            return b;
    return nullptr;
}

// False when the Preferences button has no tool button, as well as when it shows icons only.
bool TBrowserToolbars::TextLabels() const
{
    const QToolButton *b = Button(btnPreferences);
    return b && b->toolButtonStyle() == Qt::ToolButtonTextUnderIcon;
}

// Only the main, image and sorter bars change; the favourites bars keep text beside the icon and
// the CD bar keeps its own sizes. The style is set on both the bar and each button.
void TBrowserToolbars::SetTextLabels(bool on)
{
    for (QToolBar *tb : {tbMain, tbImage, tbSorter}) {
        tb->setToolButtonStyle(on ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
        for (QAction *act : tb->actions()) {
            QToolButton *b = ButtonOf(tb, act);
            if (!b)
                continue;
            b->setToolButtonStyle(on ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
            if (on) {
                // Captions wider than the designed cell widen their button rather than being cut.
                b->setMinimumSize(kLabelWidth, kLabelHeight);
                // The maximum is lifted because icon-only mode fixed the size, which would
                // otherwise keep the button from growing for a long caption.
                b->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            } else {
                // Views has a menu and gets 40, Properties gets 26, every other button 30; the
                // height is 30 in every case.
                const int w = HasArrow(act) ? kArrowButton : act == btnProperties ? kPropertiesButton : kGlyphButton;
                b->setMinimumSize(0, 0);
                b->setFixedSize(w, kGlyphButton);
            }
        }
    }
}

void TBrowserToolbars::SetCDTimerVisible(bool on)
{
    // The bar's first action is the time-panel widget action, added first during the build. The
    // separator shows only while both the timer and the controls are visible, and the buttons grow
    // to 39 high next to the timer, 22 without it.
    tbCD->actions().value(0)->setVisible(on);
    const bool controls = CDControlsVisible();
    tbCDSeperator->setVisible(on && controls);
    for (QAction *act : cdButtons)
        if (QToolButton *b = ButtonOf(tbCD, act))
            b->setFixedHeight(on ? 39 : 22);
}

void TBrowserToolbars::SetCDControlsVisible(bool on, bool fromToggle)
{
    for (QAction *act : cdButtons)
        act->setVisible(on);
    const bool timer = CDTimerVisible();
    tbCDSeperator->setVisible(on && timer);
    // From the Show toggle the height follows the new state; otherwise it follows the timer.
    // Turning controls on from the toggle with the timer hidden gives 39, the same call from
    // elsewhere gives 22.
    const int h = fromToggle ? (on ? 39 : 22) : (timer ? 39 : 22);
    for (QAction *act : cdButtons)
        if (QToolButton *b = ButtonOf(tbCD, act))
            b->setFixedHeight(h);
}

bool TBrowserToolbars::CDTimerVisible() const { return tbCD->actions().value(0)->isVisible(); }
// The first CD button stands for all of them; an empty list reads as hidden.
bool TBrowserToolbars::CDControlsVisible() const { return cdButtons.value(0) && cdButtons.first()->isVisible(); }

bool TBrowserToolbars::RestoreLayout(QMainWindow *window) const
{
    // An empty or missing stored value returns false before the window is touched.
    const QString text = ReadSettingString(kToolbarsKey, QStringLiteral("Layout"), QString());
    if (text.isEmpty())
        return false;
    // Also false when the stored data cannot be restored or was saved under another layout
    // version.
    return window->restoreState(QByteArray::fromBase64(text.toLatin1()), kLayoutVersion);
}

void TBrowserToolbars::SaveLayout(QMainWindow *window) const
{
    // The state bytes are stored as Base64 text, which RestoreLayout decodes with the same Latin-1
    // conversion.
    WriteSettingString(kToolbarsKey, QStringLiteral("Layout"),
                       QString::fromLatin1(window->saveState(kLayoutVersion).toBase64()));
}

void TBrowserToolbars::LoadFavorites()
{
    for (QAction *act : btnFav) {
        const QString name = act->objectName();
        const QString hint = ReadSettingString(kFavoritesKey, name + QStringLiteral(" Hint"), QString());
        // A button stored with an empty hint is skipped and keeps its built, unbound state.
        if (hint.isEmpty())
            continue;
        act->setToolTip(hint);
        // A missing tag reads as 0, and 0 or less gives no glyph; the button still counts as bound
        // because only -1 means unbound.
        const int tag = ReadSettingInt(kFavoritesKey, name + QStringLiteral(" Tag"), 0);
        act->setData(tag);
        act->setText(ReadSettingString(kFavoritesKey, name + QStringLiteral(" Caption"), QString()));
        act->setIcon(FavoriteButtonIcon(tag > 0 ? TFavGlyph::Bound : TFavGlyph::None));
    }
}

// Every button whose caption equals `caption` exactly is reset, not just the first. Its number is
// its index plus one, which matches the build order of btnFav (btnFav1 at index 0).
void TBrowserToolbars::UnbindFavorites(const QString &caption)
{
    for (int i = 0; i < btnFav.size(); ++i) {
        QAction *act = btnFav.at(i);
        if (act->text() != caption)
            continue;
        act->setText(QStringLiteral("Favorite %1").arg(i + 1));
        act->setToolTip(QStringLiteral("Favorite %1").arg(i + 1));
        act->setData(-1);
        act->setIcon(UnboundFavoriteIcon());
    }
}

void TBrowserToolbars::BindFavorite(QAction *button, const QString &caption, const QString &folder)
{
    button->setText(caption);
    button->setToolTip(folder);
    // Any value but -1 marks the button as bound; 1 also gives it the bound glyph when it is
    // loaded again.
    button->setData(1);
    button->setIcon(FavoriteButtonIcon(TFavGlyph::Bound));
}

void TBrowserToolbars::SaveFavorites() const
{
    // All three keys are written for every button. An unbound button stores an empty hint and tag
    // -1, so LoadFavorites skips it.
    for (QAction *act : btnFav) {
        const QString name = act->objectName();
        // An unbound button's hint is empty: its tool tip only explains the button.
        const bool bound = act->data().toInt() != -1;
        WriteSettingString(kFavoritesKey, name + QStringLiteral(" Hint"), bound ? act->toolTip() : QString());
        WriteSettingInt(kFavoritesKey, name + QStringLiteral(" Tag"), act->data().toInt());
        WriteSettingString(kFavoritesKey, name + QStringLiteral(" Caption"), act->text());
    }
}

void BuildBrowserToolbars(TBrowserToolbars &t, QMainWindow *w, const TBrowserActions &a)
{
    // ---- main
    QToolBar *tb = t.tbMain = Bar(w, QStringLiteral("tbMain"), QStringLiteral("Main Toolbar"));
    t.btnViewer = Button(tb, QStringLiteral("btnViewer"), TBrowserGlyph::ViewImage, QStringLiteral("View Image"), true);
    t.btnSlideShow = Button(tb, QStringLiteral("btnSlideShow"), TBrowserGlyph::SlideShow, QStringLiteral("Slide-show"), true);
    t.btnEditor = Button(tb, QStringLiteral("btnEditor"), TBrowserGlyph::EditImage, QStringLiteral("Edit Image"), true);
    t.btnSorter = Button(tb, QStringLiteral("btnSorter"), TBrowserGlyph::Sorter, QStringLiteral("Sort Images"));
    t.btnSorter->setCheckable(true);
    t.btnPreview = Button(tb, QStringLiteral("btnPreview"), TBrowserGlyph::Preview, QStringLiteral("Preview"));
    t.btnPreview->setCheckable(true);
    t.btnFind = Button(tb, QStringLiteral("btnFind"), TBrowserGlyph::Find, QStringLiteral("Find"));
    t.btnSend = Button(tb, QStringLiteral("btnSend"), TBrowserGlyph::Send, QStringLiteral("Send"), true);
    t.tbViews = Button(tb, QStringLiteral("tbViews"), TBrowserGlyph::Thumbnails, QStringLiteral("Views"));
    t.btnPreferences = Button(tb, QStringLiteral("btnPreferences"), TBrowserGlyph::Preferences, QStringLiteral("Preferences"), true);
    t.btnHomepage = Button(tb, QStringLiteral("btnHomepage"), TBrowserGlyph::Homepage, QStringLiteral("Homepage"));
    t.btnContentsAndIndex = Button(tb, QStringLiteral("btnContentsAndIndex"), TBrowserGlyph::Help,
                                   QStringLiteral("Contents And Index"));
    // MenuButtonPopup splits each button into a command part and an arrow; Find uses InstantPopup,
    // so any click on it opens its menu.
    WithMenu(tb, t.btnSlideShow, a.popLayout, QToolButton::MenuButtonPopup);
    WithMenu(tb, t.btnFind, a.popFind, QToolButton::InstantPopup);
    WithMenu(tb, t.tbViews, a.popViews, QToolButton::MenuButtonPopup);
    WithMenu(tb, t.btnContentsAndIndex, a.popHelp, QToolButton::MenuButtonPopup);

    // ---- image
    tb = t.tbImage = Bar(w, QStringLiteral("tbImage"), QStringLiteral("Image Toolbar"));
    t.btnPrint = Button(tb, QStringLiteral("btnPrint"), TBrowserGlyph::Print, QStringLiteral("Print"), true);
    t.btnRename = Button(tb, QStringLiteral("btnRename"), TBrowserGlyph::Rename, QStringLiteral("Rename"), true);
    t.btnProperties = Button(tb, QStringLiteral("btnProperties"), TBrowserGlyph::Properties, QStringLiteral("Properties"), true);
    t.btnEmptyTrashcan = Button(tb, QStringLiteral("btnEmptyTrashcan"), TBrowserGlyph::EmptyTrash,
                                QStringLiteral("Empty Recycle Bin"), true);

    // ---- sorter
    tb = t.tbSorter = Bar(w, QStringLiteral("tbSorter"), QStringLiteral("Sorter"));
    t.btnFirst = Button(tb, QStringLiteral("btnFirst"), TBrowserGlyph::First, QStringLiteral("First Image"));
    t.btnPrevious = Button(tb, QStringLiteral("btnPrevious"), TBrowserGlyph::Previous, QStringLiteral("Previous Image"));
    t.btnNext = Button(tb, QStringLiteral("btnNext"), TBrowserGlyph::Next, QStringLiteral("Next Image"));
    t.btnLast = Button(tb, QStringLiteral("btnLast"), TBrowserGlyph::Last, QStringLiteral("Last Image"));
    tb->addSeparator();
    t.btnCut = Button(tb, QStringLiteral("btnCut"), TBrowserGlyph::Cut, QStringLiteral("Cut"), true);
    t.btnCopy = Button(tb, QStringLiteral("btnCopy"), TBrowserGlyph::Copy, QStringLiteral("Copy"), true);
    t.btnPaste = Button(tb, QStringLiteral("btnPaste"), TBrowserGlyph::Paste, QStringLiteral("Paste"), true);
    t.btnDelete = Button(tb, QStringLiteral("btnDelete"), TBrowserGlyph::Delete, QStringLiteral("Delete"), true);
    t.btnUndo = Button(tb, QStringLiteral("btnUndo"), TBrowserGlyph::Undo, QStringLiteral("Undo"), true);
    // Previous and Next repeat while held, stepping through the images.
    for (QAction *act : {t.btnPrevious, t.btnNext})
        if (QToolButton *b = ButtonOf(tb, act))
            b->setAutoRepeat(true);

    // These follow the selection and the file operations.
    for (QAction *act : {t.btnViewer, t.btnSlideShow, t.btnEditor, t.btnSend, t.btnPrint, t.btnRename, t.btnProperties,
                         t.btnEmptyTrashcan, t.btnCut, t.btnCopy, t.btnPaste, t.btnDelete, t.btnUndo})
        act->setEnabled(false);

    // ---- favourites
    QToolBar *fav[3];
    // Each bar gets five buttons numbered n = bar * 5 + i + 1, so the second bar holds 6 to 10
    // (btnFav6 to btnFav10). Every arrow opens the one shared popFavorites menu, and each button
    // is a fixed 145 by 22.
    for (int bar = 0; bar < 3; ++bar) {
        fav[bar] = Bar(w, QStringLiteral("tbFavorites%1").arg(bar + 1),
                       bar == 0 ? QStringLiteral("Favorites") : QStringLiteral("Favorites %1").arg(bar + 1));
        fav[bar]->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        fav[bar]->setIconSize(QSize(kFavoriteGlyphWidth, 16));
        for (int i = 0; i < 5; ++i) {
            const int n = bar * 5 + i + 1;
            // Unbound buttons show a dimmed glyph; binding gives the folder glyph.
            QAction *act = fav[bar]->addAction(UnboundFavoriteIcon(), QStringLiteral("Favorite %1").arg(n));
            act->setObjectName(QStringLiteral("btnFav%1").arg(n));
            act->setData(-1);
            act->setToolTip(QStringLiteral("Favorite %1").arg(n));
            WithMenu(fav[bar], act, a.popFavorites, QToolButton::MenuButtonPopup);
            if (QToolButton *b = ButtonOf(fav[bar], act))
                b->setFixedSize(145, 22);
            t.btnFav << act;
        }
    }
    t.tbFavorites1 = fav[0];
    t.tbFavorites2 = fav[1];
    t.tbFavorites3 = fav[2];

    // ---- CD player
    tb = t.tbCD = Bar(w, QStringLiteral("tbCD"), QStringLiteral("CD Player"));
    // The time panel is added before the separator and the buttons, so it is the bar's first
    // action, which SetCDTimerVisible and CDTimerVisible depend on.
    const TCdTimePanel time = MakeCdTimePanel(tb);
    t.pnlCDTime = time.panel;
    t.Track = time.track;
    t.TimeDisp = time.time;
    tb->addWidget(t.pnlCDTime)->setObjectName(QStringLiteral("pnlCDTimeAction"));
    t.tbCDSeperator = tb->addSeparator();
    t.tbCDSeperator->setObjectName(QStringLiteral("tbCDSeperator"));
    for (const TCdButton &c : kCdButtons) {
        QAction *act = Button(tb, QString::fromLatin1(c.name), c.glyph, QString::fromLatin1(c.hint), true);
        if (QToolButton *b = ButtonOf(tb, act))
            b->setFixedWidth(30);
        t.cdButtons << act;
    }
    // The first CD button starts disabled.
    t.cdButtons.first()->setEnabled(false);
    tb->setIconSize(QSize(20, 20));
    // A right click on the CD bar opens popCD at the click, mapped from bar coordinates to screen
    // coordinates.
    tb->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(tb, &QWidget::customContextMenuRequested, tb,
                     [tb, menu = a.popCD](const QPoint &pos) { menu->popup(tb->mapToGlobal(pos)); });

    // ---- designed places: top row main, image, CD; bottom rows sorter, favourites 1 … 3
    w->addToolBar(Qt::TopToolBarArea, t.tbMain);
    w->addToolBar(Qt::TopToolBarArea, t.tbImage);
    w->addToolBar(Qt::TopToolBarArea, t.tbCD);
    // The bottom dock fills from the window's edge upward: the last
    // favourites row first, the sorter (row 0, the top one) last.
    for (int bar = 2; bar >= 0; --bar) {
        w->addToolBar(Qt::BottomToolBarArea, fav[bar]);
        w->addToolBarBreak(Qt::BottomToolBarArea);
    }
    w->addToolBar(Qt::BottomToolBarArea, t.tbSorter);
    // Applies the icon-only fixed sizes, which depend on each button's menu, so it has to come
    // after every WithMenu call.
    t.SetTextLabels(false);
}
