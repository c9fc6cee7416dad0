/*
 * Builds the main window's menu bar and every popup menu, storing each menu and action the rest of
 * the browser needs in the fields of a TBrowserActions. TBuilder does the low-level work: it
 * creates each menu or action, gives it an object name and records each action in `byName`, so
 * items with no field of their own can still be found by name. Each Build… function fills one menu
 * and reads the menu pointer that BuildBrowserActions stored before it. The top-level menus
 * therefore have to exist before those functions run, and the popups are built last. Items made
 * with `Later` are handed to ConnectNotYetImplemented; no other item gets a connection in this
 * file.
 */
#include "browser/BrowserActions.h"

#include "base/Messages.h"

#include <QAction>
#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace {

// Holds the actions record and the window for the Build… functions. Every helper ends in Item, so
// each action it makes is entered in `byName` under its object name.
class TBuilder {
public:
    TBuilder(TBrowserActions &a, QMainWindow *w) : m_a(a), m_w(w) {}

    // A menu with no `parent` is owned by the window, so a popup lives as long as the window even
    // though it is never added to the menu bar. Its object name is the given `name`.
    QMenu *Menu(const QString &name, const QString &caption, QWidget *parent = nullptr)
    {
        auto *m = new QMenu(caption, parent ? parent : m_w);
        m->setObjectName(name);
        return m;
    }
    // The submenu itself keeps `name`, while its menu action is named `name` + "Item". For
    // example, "mnuMain_File_Show" gives the QMenu "mnuMain_File_Show" and the action
    // "mnuMain_File_ShowItem", and only the action goes into `byName`.
    QMenu *Sub(QMenu *parent, const QString &name, const QString &caption)
    {
        QMenu *m = Menu(name, caption, parent);
        parent->addMenu(m);
        m->menuAction()->setObjectName(name + QStringLiteral("Item"));
        m_a.byName.insert(m->menuAction()->objectName(), m->menuAction());
        return m;
    }
    // With a null `menu`, the action is owned by the window but added to no widget. Its shortcut
    // then fires only if a caller adds it somewhere, as BuildToolsMenu does for the F12 item.
    QAction *Item(QMenu *menu, const QString &name, const QString &caption, const QKeySequence &key = {})
    {
        // Both branches are cast to QObject so the conditional has one common type, since a menu
        // and the window are different pointer types.
        auto *act = new QAction(caption, menu ? static_cast<QObject *>(menu) : m_w);
        act->setObjectName(name);
        // An empty key sequence, the default, leaves the action with no shortcut.
        if (!key.isEmpty())
            act->setShortcut(key);
        if (menu)
            menu->addAction(act);
        // The action's object name is its key here, so two items must never share a name if each
        // is to be found through `byName`.
        m_a.byName.insert(name, act);
        return act;
    }
    QAction *Check(QMenu *menu, const QString &name, const QString &caption, const QKeySequence &key = {})
    {
        QAction *act = Item(menu, name, caption, key);
        act->setCheckable(true);
        return act;
    }
    // An item whose command comes later.
    QAction *Later(QMenu *menu, const QString &name, const QString &caption, const QKeySequence &key = {})
    {
        // Still an ordinary registered action; the only extra step is handing it to
        // ConnectNotYetImplemented.
        QAction *act = Item(menu, name, caption, key);
        ConnectNotYetImplemented(act);
        return act;
    }
    // Checkable items that exclude each other.
    QList<QAction *> Radio(QMenu *menu, const QString &prefix, const QStringList &captions)
    {
        // The group is owned by the menu and made exclusive, so checking one item unchecks the
        // others in the same call. Each item is named `prefix` plus its index, e.g.
        // "mnuMain_File_PreviewQuality_" gives "…_0", "…_1" and "…_2". The returned list is in
        // caption order, so an index into it is a position in the menu.
        auto *group = new QActionGroup(menu);
        group->setExclusive(true);
        QList<QAction *> list;
        for (int i = 0; i < captions.size(); ++i) {
            QAction *act = Check(menu, prefix + QString::number(i), captions.at(i));
            group->addAction(act);
            list << act;
        }
        return list;
    }

    // Public so the Build… functions can reach the record and the window directly, as
    // BuildToolsMenu does with `m_w`.
    TBrowserActions &m_a;
    QMainWindow *m_w;
};

// Five captions in menu order; ViewItems assumes exactly five.
const QStringList kFileListCaptions = {QStringLiteral("&Thumbnail"), QStringLiteral("Lar&ge Icons"),
                                       QStringLiteral("S&mall Icons"), QStringLiteral("&List"),
                                       QStringLiteral("&Details")};

// The view items in menu order, stored by "Listview View" value.
QList<QAction *> ViewItems(TBuilder &b, QMenu *menu, const QString &prefix)
{
    // Menu position and view value differ. `kViewMenuOrder[i]` gives the view value of the i-th
    // item, so the item goes into slot `kViewMenuOrder[i]` of the result and also carries that
    // value as its data. A handler can then read the view value from the triggered action without
    // knowing where it sits in the menu. The mapping has to send 0…4 onto 0…4 with no repeats, or
    // a slot stays null.
    const QList<QAction *> inMenuOrder = b.Radio(menu, prefix, kFileListCaptions);
    QList<QAction *> byValue(5, nullptr);
    for (int i = 0; i < 5; ++i) {
        byValue[kViewMenuOrder[i]] = inMenuOrder.at(i);
        inMenuOrder.at(i)->setData(kViewMenuOrder[i]);
    }
    return byValue;
}

// Fills the File menu: the stealth-drive items, the Show submenu that mirrors the Toolbars popup,
// and the preview display, quality and style choices.
void BuildFileMenu(TBuilder &b, TBrowserActions &a)
{
    QMenu *m = a.mnuFile;
    b.Later(m, QStringLiteral("mnuMain_File_NewStealth"), QStringLiteral("&New Stealth Drive..."));
    b.Later(m, QStringLiteral("mnuMain_File_OpenStealth"), QStringLiteral("&Open Stealth Drive..."));
    a.mnuFile_RecentStealth = b.Sub(m, QStringLiteral("RecentStealthFiles1"), QStringLiteral("&Recent Stealth Files"));
    a.mnuFile_CloseStealth = b.Sub(m, QStringLiteral("mnuMain_File_CloseStealth"), QStringLiteral("&Close Stealth Drive"));
    m->addSeparator();
    a.mnuFile_Show = b.Sub(m, QStringLiteral("mnuMain_File_Show"), QStringLiteral("&Show"));
    QMenu *s = a.mnuFile_Show;
    a.mnuFile_Show_MainToolbar = b.Check(s, QStringLiteral("mnuMain_File_Show_MainToolbar"), QStringLiteral("&Main Toolbar"));
    a.mnuFile_Show_ImageToolbar = b.Check(s, QStringLiteral("mnuMain_File_Show_ImageToolbar"), QStringLiteral("&Image Toolbar"));
    a.mnuFile_Show_SorterToolbar = b.Check(s, QStringLiteral("mnuMain_File_Show_SorterToolbar"), QStringLiteral("So&rter Toolbar"));
    a.mnuFile_Show_Favorites1 = b.Check(s, QStringLiteral("mnuMain_File_Show_Favorites1"), QStringLiteral("&Favorites &1 Toolbar"));
    a.mnuFile_Show_Favorites2 = b.Check(s, QStringLiteral("mnuMain_File_Show_Favorites2"), QStringLiteral("Favorites &2 Toolbar"));
    a.mnuFile_Show_Favorites3 = b.Check(s, QStringLiteral("mnuMain_File_Show_Favorites3"), QStringLiteral("Favorites &3 Toolbar"));
    a.mnuFile_Show_CDPlayer = b.Check(s, QStringLiteral("mnuMain_File_Show_CDPlayer"), QStringLiteral("&CD Player"));
    a.mnuFile_Show_StatusBar = b.Check(s, QStringLiteral("mnuMain_File_Show_StatusBar"), QStringLiteral("&Status Bar"));
    s->addSeparator();
    a.mnuFile_Show_TextLabels = b.Check(s, QStringLiteral("mnuMain_File_Show_TextLabels"), QStringLiteral("&Text Labels"));
    // Added to the File menu itself, not to Show, so it sits after the Show submenu.
    a.mnuFile_DisplayPreview = b.Check(m, QStringLiteral("mnuMain_File_DisplayPreview"), QStringLiteral("Display Pre&view"));
    QMenu *q = b.Sub(m, QStringLiteral("mnuMain_File_PreviewQuality"), QStringLiteral("Preview &Quality"));
    a.mnuFile_Quality = b.Radio(q, QStringLiteral("mnuMain_File_PreviewQuality_"),
                                {QStringLiteral("&Low"), QStringLiteral("&Medium"), QStringLiteral("&High")});
    QMenu *st = b.Sub(m, QStringLiteral("mnuMain_File_PreviewStyle"), QStringLiteral("Preview St&yle"));
    a.mnuFile_Style = b.Radio(st, QStringLiteral("mnuMain_File_PreviewStyle_"),
                              {QStringLiteral("&Original Size"), QStringLiteral("&Shrink To Fit"),
                               QStringLiteral("&Enlarge To Fit"), QStringLiteral("Fi&ll"), QStringLiteral("Best &Fit")});
    // Keys are matched to the style list by index: Original Size Ctrl+N, Shrink To Fit Ctrl+H,
    // Enlarge To Fit Ctrl+E, Fill Ctrl+L, Best Fit Ctrl+T. The Preview popup lists the same styles
    // in a different order, so the same index names a different style in `mnuFile_Style` and
    // `popPreview_Style`.
    const QKeySequence styleKeys[] = {QKeySequence(Qt::CTRL | Qt::Key_N), QKeySequence(Qt::CTRL | Qt::Key_H),
                                      QKeySequence(Qt::CTRL | Qt::Key_E), QKeySequence(Qt::CTRL | Qt::Key_L),
                                      QKeySequence(Qt::CTRL | Qt::Key_T)};
    for (int i = 0; i < 5; ++i)
        a.mnuFile_Style.at(i)->setShortcut(styleKeys[i]);
    m->addSeparator();
    b.Later(m, QStringLiteral("mnuMain_File_PrintSetup"), QStringLiteral("Pr&int Setup..."));
    a.mnuFile_EmptyRecycleBin = b.Later(m, QStringLiteral("mnuMain_File_EmptyRecycleBin"), QStringLiteral("Empty Recycle &Bin"));
    m->addSeparator();
    // One of the few File items built with Item, so it is not handed to ConnectNotYetImplemented.
    a.mnuFile_Exit = b.Item(m, QStringLiteral("mnuMain_File_Exit"), QStringLiteral("E&xit"), QKeySequence(Qt::ALT | Qt::Key_X));
}

// Fills the Folder menu. New, Delete and Rename are `Later` items, while Expand, Collapse and
// Collapse All are plain items.
void BuildFolderMenu(TBuilder &b, TBrowserActions &a)
{
    QMenu *m = a.mnuFolder;
    a.mnuFolder_New = b.Later(m, QStringLiteral("mnuMain_Folder_New"), QStringLiteral("&New"));
    a.mnuFolder_Delete = b.Later(m, QStringLiteral("mnuMain_Folder_Delete"), QStringLiteral("&Delete"));
    a.mnuFolder_Rename = b.Later(m, QStringLiteral("mnuMain_Folder_Rename"), QStringLiteral("&Rename"));
    m->addSeparator();
    a.mnuFolder_Expand = b.Item(m, QStringLiteral("mnuMain_Folder_Expand"), QStringLiteral("&Expand"));
    a.mnuFolder_Collapse = b.Item(m, QStringLiteral("mnuMain_Folder_Collapse"), QStringLiteral("&Collapse"));
    a.mnuFolder_CollapseAll = b.Item(m, QStringLiteral("mnuMain_Folder_CollapseAll"), QStringLiteral("Collapse &All"));
    m->addSeparator();
    // Enabled only on a stealth drive's top node: the drive properties window.
    a.mnuFolder_Properties = b.Item(m, QStringLiteral("mnuMain_Folder_Properties"), QStringLiteral("&Properties"));
    // Starts disabled until something enables it.
    a.mnuFolder_Properties->setEnabled(false);
}

// Builds a Copy To or Move To submenu whose first entry is the select-a-folder item, named `name`
// + "_SelectDirectory". The submenu is returned so the caller can keep it in a field.
QMenu *FavoriteTargets(TBuilder &b, QMenu *parent, const QString &name, const QString &caption,
                       const QString &selectCaption)
{
    QMenu *m = b.Sub(parent, name, caption);
    b.Later(m, name + QStringLiteral("_SelectDirectory"), selectCaption);
    return m;
}

// Fills the Image menu: viewing and editing, the slide-show settings, the sorter switch, find,
// clipboard and file operations, and the group commands.
void BuildImageMenu(TBuilder &b, TBrowserActions &a)
{
    QMenu *m = a.mnuImage;
    a.mnuImage_View = b.Later(m, QStringLiteral("mnuMain_Image_View"), QStringLiteral("&View..."));
    a.mnuImage_Edit = b.Later(m, QStringLiteral("mnuMain_Image_Edit"), QStringLiteral("&Edit..."));
    a.mnuImage_SlideShow = b.Sub(m, QStringLiteral("mnuMain_Image_SlideShow"), QStringLiteral("&Slide Show..."));
    a.mnuImage_SlideShow_Default = b.Later(a.mnuImage_SlideShow, QStringLiteral("mnuMain_Image_SlideShow_Default"),
                                           QStringLiteral("&Default"));
    a.mnuImage_SlideShow->addSeparator();
    // Ten setting items with keys Ctrl+1 … Ctrl+9, then Ctrl+0 for the tenth. For example, n = 3
    // gives "Setting &3" and Ctrl+3, while n = 10 gives "Setting 1&0", with its mnemonic on the 0,
    // and Ctrl+0. The items are appended in that order, so index n−1 of
    // `mnuImage_SlideShow_Settings` is setting n.
    for (int n = 1; n <= 10; ++n) {
        const QString caption = n < 10 ? QStringLiteral("Setting &%1").arg(n) : QStringLiteral("Setting 1&0");
        // Qt::Key_0 … Qt::Key_9 are consecutive key codes, so adding n from 1 to 9 gives the digit
        // key.
        const Qt::Key key = n < 10 ? Qt::Key(Qt::Key_0 + n) : Qt::Key_0;
        a.mnuImage_SlideShow_Settings << b.Later(a.mnuImage_SlideShow,
                                                 QStringLiteral("mnuMain_Image_SlideShow_Setting%1").arg(n), caption,
                                                 QKeySequence(Qt::CTRL | key));
    }
    a.mnuImage_Sorter = b.Check(m, QStringLiteral("mnuMain_Image_Sorter"), QStringLiteral("S&orter"));
    m->addSeparator();
    QMenu *f = b.Sub(m, QStringLiteral("mnuMain_Image_Find"), QStringLiteral("&Find..."));
    a.mnuImage_FindByName = b.Item(f, QStringLiteral("mnuMain_Image_Find_ByName"), QStringLiteral("By Name..."),
                                   QKeySequence(Qt::CTRL | Qt::Key_F));
    a.mnuImage_FindByKeyword = b.Item(f, QStringLiteral("mnuMain_Image_Find_ByKeyword"), QStringLiteral("By Keyword..."));
    a.mnuImage_FindByDescription = b.Item(f, QStringLiteral("mnuMain_Image_Find_ByDescription"),
                                          QStringLiteral("By Description..."));
    f->addSeparator();
    a.mnuImage_FindNext = b.Item(f, QStringLiteral("mnuMain_Image_FindNext"), QStringLiteral("Find &Next"),
                                 QKeySequence(Qt::Key_F3));
    m->addSeparator();
    // Named under "mnuMain_Edit_" although it sits in the Image menu, so a lookup in `byName`
    // needs that name.
    a.mnuImage_Undo = b.Later(m, QStringLiteral("mnuMain_Edit_Undo"), QStringLiteral("&Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    a.mnuImage_Cut = b.Later(m, QStringLiteral("mnuMain_Image_Cut"), QStringLiteral("Cu&t"), QKeySequence(Qt::CTRL | Qt::Key_X));
    a.mnuImage_Copy = b.Later(m, QStringLiteral("mnuMain_Image_Copy"), QStringLiteral("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_C));
    a.mnuImage_Paste = b.Later(m, QStringLiteral("mnuMain_Image_Paste"), QStringLiteral("&Paste"), QKeySequence(Qt::CTRL | Qt::Key_V));
    a.mnuImage_CopyToClipboard = b.Later(m, QStringLiteral("mnuMain_Image_CopyToClipboard"), QStringLiteral("Copy to Cl&ipboard"));
    a.mnuImage_CopyTo = FavoriteTargets(b, m, QStringLiteral("mnuMain_Image_CopyTo"), QStringLiteral("Cop&y To"),
                                        QStringLiteral("Select &Directory..."));
    a.mnuImage_MoveTo = FavoriteTargets(b, m, QStringLiteral("mnuMain_Image_MoveTo"), QStringLiteral("&Move To"),
                                        QStringLiteral("Select &Directory..."));
    m->addSeparator();
    a.mnuImage_Delete = b.Later(m, QStringLiteral("mnuMain_Image_Delete"), QStringLiteral("&Delete"));
    a.mnuImage_Rename = b.Later(m, QStringLiteral("mnuMain_Image_Rename"), QStringLiteral("&Rename"));
    m->addSeparator();
    a.mnuImage_GroupRename = b.Later(m, QStringLiteral("mnuMain_Image_GroupRename"), QStringLiteral("&Group Rename..."));
    a.mnuImage_GroupKeyword = b.Later(m, QStringLiteral("mnuMain_Image_GroupKeyword"), QStringLiteral("Group &Keyword Assign..."));
    a.mnuImage_Wallpaper = b.Later(m, QStringLiteral("mnuMain_Image_Wallpaper"), QStringLiteral("Set As &Wallpaper"));
    m->addSeparator();
    a.mnuImage_Send = b.Later(m, QStringLiteral("mnuMain_Image_Send"), QStringLiteral("Sen&d..."));
    a.mnuImage_Print = b.Later(m, QStringLiteral("mnuMain_Image_Print"), QStringLiteral("&Print..."), QKeySequence(Qt::CTRL | Qt::Key_P));
    a.mnuImage_Properties = b.Later(m, QStringLiteral("mnuMain_Image_Properties"), QStringLiteral("Propert&ies..."));
}

// Fills the View menu: refresh, the list view choice, sort key and direction, which file types to
// show, hidden files and selection.
void BuildViewMenu(TBuilder &b, TBrowserActions &a)
{
    QMenu *m = a.mnuView;
    a.mnuView_Refresh = b.Item(m, QStringLiteral("mnuMain_View_Refresh"), QStringLiteral("&Refresh"), QKeySequence(Qt::Key_F5));
    m->addSeparator();
    a.mnuView_FileList = b.Sub(m, QStringLiteral("mnuMain_View_FileList"), QStringLiteral("File &List"));
    // Stored by view value, not by menu position; see ViewItems.
    a.mnuView_FileList_Views = ViewItems(b, a.mnuView_FileList, QStringLiteral("mnuMain_View_FileList_"));
    a.mnuView_Arrange = b.Sub(m, QStringLiteral("mnuMain_View_Arrange"), QStringLiteral("&Arrange"));
    // Eight exclusive sort keys, named "mnuMain_View_Arrange_0" … "_7" in caption order.
    a.mnuView_Arrange_Keys = b.Radio(a.mnuView_Arrange, QStringLiteral("mnuMain_View_Arrange_"),
                                     {QStringLiteral("By &Name"), QStringLiteral("By Si&ze"), QStringLiteral("By &Type"),
                                      QStringLiteral("By &Date"), QStringLiteral("By Di&mensions"),
                                      QStringLiteral("By &Bit-Depth"), QStringLiteral("By Des&cription"),
                                      QStringLiteral("By &Keyword")});
    a.mnuView_Arrange->addSeparator();
    // A second exclusive group in the same submenu, so choosing a direction leaves the sort key
    // checked. Its names are "mnuMain_View_Arrange_Direction0" and "…Direction1".
    const QList<QAction *> dir = b.Radio(a.mnuView_Arrange, QStringLiteral("mnuMain_View_Arrange_Direction"),
                                         {QStringLiteral("&Forward"), QStringLiteral("Back&ward")});
    a.mnuView_Arrange_Forward = dir.at(0);
    a.mnuView_Arrange_Backward = dir.at(1);
    a.mnuView_Show = b.Sub(m, QStringLiteral("mnuMain_View_Show"), QStringLiteral("S&how"));
    // Filter bits 0 … 13 are the picture types, 14 the other files.
    static const char *const kTypes[14] = {"BMP", "DIB", "RLE", "PCX", "DCX", "TIF", "GIF",
                                            "FPX", "TGA", "IMG", "JPG", "WPG", "PCD", "PNG"};
    // Fifteen slots indexed by filter bit, so slot b is always the item for bit b whatever its
    // place in the menu.
    a.mnuView_Show_Types = QList<QAction *>(15, nullptr);
    // The non-image item is placed first in the menu, above the separator, but stored in the last
    // slot, 14.
    a.mnuView_Show_Types[14] = b.Check(a.mnuView_Show, QStringLiteral("NonImageFiles1"), QStringLiteral("&Non-Image Files"));
    a.mnuView_Show_Types[14]->setData(14);
    a.mnuView_Show->addSeparator();
    // Listed alphabetically.
    QList<int> order;
    for (int bit = 0; bit < 14; ++bit)
        order << bit;
    // Sorts the bit numbers by type name, so the menu reads BMP, DCX, DIB, FPX, GIF, … For
    // example, bit 4, "DCX", comes second in the menu but is stored in slot 4, and its action
    // carries 4 as data.
    std::sort(order.begin(), order.end(), [](int x, int y) { return qstrcmp(kTypes[x], kTypes[y]) < 0; });
    for (int bit : order) {
        const QString t = QString::fromLatin1(kTypes[bit]);
        // Object names are the type plus "1", e.g. "BMP1". Being checkable but not grouped,
        // several types can be on at once.
        QAction *act = b.Check(a.mnuView_Show, t + QStringLiteral("1"), t);
        act->setData(bit);
        a.mnuView_Show_Types[bit] = act;
    }
    a.mnuView_ShowHidden = b.Check(m, QStringLiteral("mnuMain_View_ShowHidden"), QStringLiteral("Show &Hidden Files"),
                                   QKeySequence(Qt::ALT | Qt::Key_Period));
    m->addSeparator();
    a.mnuView_SelectAll = b.Item(m, QStringLiteral("mnuMain_View_SelectAll"), QStringLiteral("&Select All"),
                                 QKeySequence(Qt::CTRL | Qt::Key_A));
    a.mnuView_DeselectAll = b.Item(m, QStringLiteral("mnuMain_View_DeselectAll"), QStringLiteral("&Deselect All"));
}

// Fills the Tools menu and registers the F12 item, which has no menu of its own.
void BuildToolsMenu(TBuilder &b, TBrowserActions &a)
{
    QMenu *m = a.mnuTools;
    a.mnuTools_Preferences = b.Later(m, QStringLiteral("mnuMain_Tools_Preferences"), QStringLiteral("&Preferences..."));
    a.mnuTools_CompactDatabase = b.Item(m, QStringLiteral("mnuMain_Tools_CompactDatabase"), QStringLiteral("&Compact Database"));
    // Hidden from the menu; its key still works because the window holds it.
    a.mnuTools_Boss = b.Later(nullptr, QStringLiteral("mnuMain_Tools_Boss"), QStringLiteral("Boss"), QKeySequence(Qt::Key_F12));
    // Adding the action to the window is what makes F12 fire, since the action belongs to no menu.
    b.m_w->addAction(a.mnuTools_Boss);
}

// Fills the Help menu. Only Tip Of The Day and About are `Later` items.
void BuildHelpMenu(TBuilder &b, TBrowserActions &a)
{
    QMenu *m = a.mnuHelp;
    a.mnuHelp_GettingStarted = b.Item(m, QStringLiteral("mnuMain_Help_GettingStarted"), QStringLiteral("&Getting Started..."));
    a.mnuHelp_Contents = b.Item(m, QStringLiteral("mnuMain_Help_Contents"), QStringLiteral("&Contents and Index..."),
                                QKeySequence(Qt::Key_F1));
    a.mnuHelp_WhatIs = b.Item(m, QStringLiteral("mnuMain_Help_WhatIs"), QStringLiteral("&What Is The Razividad..."));
    a.mnuHelp_TipOfTheDay = b.Later(m, QStringLiteral("mnuMain_Help_TipOfTheDay"), QStringLiteral("T&ip Of The Day..."));
    a.mnuHelp_KeyboardShortcuts = b.Item(m, QStringLiteral("mnuMain_Help_KeyboardShortcuts"), QStringLiteral("&Keyboard Shortcuts"));
    m->addSeparator();
    a.mnuHelp_Support = b.Item(m, QStringLiteral("mnuMain_Help_Support"), QStringLiteral("S&upport..."));
    a.mnuHelp_HomePage = b.Item(m, QStringLiteral("mnuMain_Help_HomePage"), QStringLiteral("&Home Page..."));
    m->addSeparator();
    a.mnuHelp_About = b.Later(m, QStringLiteral("mnuMain_Help_About"), QStringLiteral("&About The Razividad..."));
}

// A captionless popup owned by the window. Its checkable items match the File ▸ Show items one for
// one, but they are separate actions, so both sets need their checks kept in step.
void BuildToolbarsPopup(TBuilder &b, TBrowserActions &a)
{
    QMenu *m = a.popToolbars = b.Menu(QStringLiteral("popToolbars"), QString());
    a.popToolbars_Main = b.Check(m, QStringLiteral("popToolbars_Main"), QStringLiteral("Show &Main Toolbar"));
    a.popToolbars_Image = b.Check(m, QStringLiteral("popToolbars_Image"), QStringLiteral("Show &Image Toolbar"));
    a.popToolbars_Sorter = b.Check(m, QStringLiteral("popToolbars_Sorter"), QStringLiteral("Show So&rter Toolbar"));
    a.popToolbars_Favorites1 = b.Check(m, QStringLiteral("popToolbars_Favorites1"), QStringLiteral("Show Favorites &1 Toolbar"));
    a.popToolbars_Favorites2 = b.Check(m, QStringLiteral("popToolbars_Favorites2"), QStringLiteral("Show &Favorites &2 Toolbar"));
    a.popToolbars_Favorites3 = b.Check(m, QStringLiteral("popToolbars_Favorites3"), QStringLiteral("Show Favorites &3 Toolbar"));
    a.popToolbars_CDPlayer = b.Check(m, QStringLiteral("popToolbars_CDPlayer"), QStringLiteral("Show &CD Player"));
    a.popToolbars_StatusBar = b.Check(m, QStringLiteral("popToolbars_StatusBar"), QStringLiteral("Show &Status Bar"));
    m->addSeparator();
    a.popToolbars_TextLabels = b.Check(m, QStringLiteral("popToolbars_TextLabels"), QStringLiteral("&Show Text Labels"));
}

// Builds the list's context menu, with a trailing group of items that stay hidden except in the
// sorter's full view.
void BuildBrowserPopup(TBuilder &b, TBrowserActions &a)
{
    QMenu *m = a.popBrowser = b.Menu(QStringLiteral("popBrowser"), QString());
    a.popBrowser_SelectAll = b.Item(m, QStringLiteral("popBrowser_SelectAll"), QStringLiteral("Select &All"));
    m->addSeparator();
    a.popBrowser_View = b.Later(m, QStringLiteral("popBrowser_View"), QStringLiteral("&View..."));
    a.popBrowser_Edit = b.Later(m, QStringLiteral("popBrowser_Edit"), QStringLiteral("&Edit..."));
    a.popBrowser_SlideShow = b.Later(m, QStringLiteral("popBrowser_SlideShow"), QStringLiteral("&Slide-show..."));
    a.popBrowser_Sorter = b.Check(m, QStringLiteral("popBrowser_Sorter"), QStringLiteral("Sor&ter"));
    m->addSeparator();
    a.popBrowser_NewFolder = b.Later(m, QStringLiteral("popBrowser_NewFolder"), QStringLiteral("Add New F&older"));
    // Unlike the other separators, this one gets an object name, so it can be found by name.
    QAction *fileListSep = m->addSeparator();
    fileListSep->setObjectName(QStringLiteral("popBrowser_FileListSeparator"));
    a.popBrowser_FileList = b.Sub(m, QStringLiteral("popBrowser_FileList"), QStringLiteral("&File List"));
    // The submenu's action is kept so the whole File List entry can be handled as one item of the
    // popup.
    a.popBrowser_FileListItem = a.popBrowser_FileList->menuAction();
    a.popBrowser_FileList_Views = ViewItems(b, a.popBrowser_FileList, QStringLiteral("popBrowser_FileList_"));
    m->addSeparator();
    a.popBrowser_CopyTo = FavoriteTargets(b, m, QStringLiteral("popBrowser_CopyTo"), QStringLiteral("Cop&y To"),
                                          QStringLiteral("&Select Directory..."));
    a.popBrowser_MoveTo = FavoriteTargets(b, m, QStringLiteral("popBrowser_MoveTo"), QStringLiteral("&Move To"),
                                          QStringLiteral("&Select Directory..."));
    m->addSeparator();
    a.popBrowser_Cut = b.Later(m, QStringLiteral("popBrowser_Cut"), QStringLiteral("Cu&t"));
    a.popBrowser_Copy = b.Later(m, QStringLiteral("popBrowser_Copy"), QStringLiteral("&Copy"));
    a.popBrowser_Paste = b.Later(m, QStringLiteral("popBrowser_Paste"), QStringLiteral("&Paste"));
    m->addSeparator();
    a.popBrowser_CopyToClipboard = b.Later(m, QStringLiteral("popBrowser_CopyToClipboard"), QStringLiteral("Copy to Cl&ipboard"));
    m->addSeparator();
    a.popBrowser_Delete = b.Later(m, QStringLiteral("popBrowser_Delete"), QStringLiteral("&Delete"));
    a.popBrowser_Rename = b.Later(m, QStringLiteral("popBrowser_Rename"), QStringLiteral("&Rename"));
    a.popBrowser_Print = b.Later(m, QStringLiteral("popBrowser_Print"), QStringLiteral("Pr&int..."));
    a.popBrowser_Send = b.Later(m, QStringLiteral("popBrowser_Send"), QStringLiteral("Se&nd..."));
    a.popBrowser_Wallpaper = b.Later(m, QStringLiteral("popBrowser_Wallpaper"), QStringLiteral("Set As &Wallpaper"));
    m->addSeparator();
    a.popBrowser_Properties = b.Later(m, QStringLiteral("popBrowser_Properties"), QStringLiteral("Proper&ties..."));
    // Shown only in the sorter's full view.
    QAction *sep = m->addSeparator();
    QMenu *zoom = b.Sub(m, QStringLiteral("popBrowser_Zoom"), QStringLiteral("&Zoom"));
    // These zoom items are `Later` items that are not checkable, each carrying its percentage as
    // data (25 … 200). They are kept in no field, so they are reached only through `byName`, e.g.
    // "popBrowser_Zoom150".
    for (int pct : {25, 50, 75, 100, 125, 150, 175, 200})
        b.Later(zoom, QStringLiteral("popBrowser_Zoom%1").arg(pct), QStringLiteral("%1%").arg(pct))->setData(pct);
    QMenu *style = b.Sub(m, QStringLiteral("popBrowser_DisplayStyle"), QStringLiteral("&Display Style"));
    // The returned lists are dropped, so these style and quality items are reachable only through
    // `byName` ("popBrowser_DisplayStyle_0" …, "popBrowser_Quality_0" …).
    b.Radio(style, QStringLiteral("popBrowser_DisplayStyle_"),
            {QStringLiteral("&Original Size"), QStringLiteral("&Enlarge To Fit"), QStringLiteral("&Shrink To Fit"),
             QStringLiteral("&Best Fit"), QStringLiteral("&Fill")});
    QMenu *quality = b.Sub(m, QStringLiteral("popBrowser_Quality"), QStringLiteral("&Quality"));
    b.Radio(quality, QStringLiteral("popBrowser_Quality_"), {QStringLiteral("&Low"), QStringLiteral("&Medium"), QStringLiteral("&High")});
    // The separator and the three submenu actions are stored together so they can be shown or
    // hidden as one. They start hidden.
    a.popBrowser_FullViewItems = {sep, zoom->menuAction(), style->menuAction(), quality->menuAction()};
    for (QAction *act : a.popBrowser_FullViewItems)
        act->setVisible(false);
}

// Builds the folder tree's context menu. Only Expand, Collapse and Collapse All are plain items;
// the rest are `Later` items.
void BuildDirectoryPopup(TBuilder &b, TBrowserActions &a)
{
    QMenu *m = a.popDirectory = b.Menu(QStringLiteral("popDirectory"), QString());
    a.popDirectory_NewFolder = b.Later(m, QStringLiteral("popDirectory_NewFolder"), QStringLiteral("&New Folder"));
    a.popDirectory_RenameFolder = b.Later(m, QStringLiteral("popDirectory_RenameFolder"), QStringLiteral("&Rename Folder"));
    a.popDirectory_DeleteFolder = b.Later(m, QStringLiteral("popDirectory_DeleteFolder"), QStringLiteral("&Delete Folder"));
    m->addSeparator();
    a.popDirectory_Cut = b.Later(m, QStringLiteral("popDirectory_Cut"), QStringLiteral("Cu&t"));
    a.popDirectory_Copy = b.Later(m, QStringLiteral("popDirectory_Copy"), QStringLiteral("&Copy"));
    a.popDirectory_Paste = b.Later(m, QStringLiteral("popDirectory_Paste"), QStringLiteral("&Paste"));
    m->addSeparator();
    a.popDirectory_AddToFavorites = b.Later(m, QStringLiteral("popDirectory_AddToFavorites"), QStringLiteral("&Add To Favorites..."));
    m->addSeparator();
    a.popDirectory_Expand = b.Item(m, QStringLiteral("popDirectory_Expand"), QStringLiteral("&Expand"));
    a.popDirectory_Collapse = b.Item(m, QStringLiteral("popDirectory_Collapse"), QStringLiteral("Co&llapse"));
    a.popDirectory_CollapseAll = b.Item(m, QStringLiteral("popDirectory_CollapseAll"), QStringLiteral("Collapse &All"));
    m->addSeparator();
    a.popDirectory_Properties = b.Later(m, QStringLiteral("popDirectory_Properties"), QStringLiteral("Pr&operties"));
}

// Builds the preview pane's context menu. Its zoom items are checkable but in no group, so keeping
// a single zoom checked is left to whatever sets them.
void BuildPreviewPopup(TBuilder &b, TBrowserActions &a)
{
    QMenu *m = a.popPreview = b.Menu(QStringLiteral("popPreview"), QString());
    a.popPreview_ShowPreview = b.Check(m, QStringLiteral("popPreview_ShowPreview"), QStringLiteral("Show Pre&view"));
    m->addSeparator();
    QMenu *zoom = b.Sub(m, QStringLiteral("popPreview_Zoom"), QStringLiteral("&Zoom"));
    // Each zoom item carries its percentage as data, and `popPreview_Zoom` keeps them in ascending
    // order, 25 … 200.
    for (int pct : {25, 50, 75, 100, 125, 150, 175, 200}) {
        QAction *act = b.Check(zoom, QStringLiteral("popPreview_Zoom%1").arg(pct), QStringLiteral("%1%").arg(pct));
        act->setData(pct);
        a.popPreview_Zoom << act;
    }
    QMenu *style = b.Sub(m, QStringLiteral("popPreview_DisplayStyle"), QStringLiteral("&Display Style"));
    // Style order here is Original, Enlarge, Shrink, Best Fit, Fill, which differs from the File
    // menu's order.
    a.popPreview_Style = b.Radio(style, QStringLiteral("popPreview_DisplayStyle_"),
                                 {QStringLiteral("&Original Size"), QStringLiteral("&Enlarge To Fit"),
                                  QStringLiteral("&Shrink To Fit"), QStringLiteral("&Best Fit"), QStringLiteral("&Fill")});
    QMenu *quality = b.Sub(m, QStringLiteral("popPreview_Quality"), QStringLiteral("&Quality"));
    a.popPreview_Quality = b.Radio(quality, QStringLiteral("popPreview_Quality_"),
                                   {QStringLiteral("&Low"), QStringLiteral("&Medium"), QStringLiteral("&High")});
}

// Builds the remaining small popups: tray, help, find, views, layout, favourites, status bar, the
// two drop menus and the CD player.
void BuildSmallPopups(TBuilder &b, TBrowserActions &a)
{
    QMenu *m = a.popTray = b.Menu(QStringLiteral("popTray"), QString());
    a.popTray_Restore = b.Item(m, QStringLiteral("popTray_Restore"), QStringLiteral("&Restore"));
    a.popTray_Exit = b.Item(m, QStringLiteral("popTray_Exit"), QStringLiteral("&Exit"));

    m = a.popHelp = b.Menu(QStringLiteral("popHelp"), QString());
    // The help popup's items are kept in no field, only in `byName` under their "popHelp_" names.
    b.Item(m, QStringLiteral("popHelp_GettingStarted"), QStringLiteral("&Getting Started"));
    b.Item(m, QStringLiteral("popHelp_Contents"), QStringLiteral("&Contents and Index"));
    b.Item(m, QStringLiteral("popHelp_WhatIs"), QStringLiteral("&What Is Razividad..."));
    b.Later(m, QStringLiteral("popHelp_TipOfTheDay"), QStringLiteral("&Tip Of The Day..."));
    b.Item(m, QStringLiteral("popHelp_KeyboardShortcuts"), QStringLiteral("Keyboard Shortcuts..."));

    m = a.popFind = b.Menu(QStringLiteral("popFind"), QString());
    a.popFind_ByName = b.Item(m, QStringLiteral("popFind_ByName"), QStringLiteral("By &Name..."));
    a.popFind_ByKeyword = b.Item(m, QStringLiteral("popFind_ByKeyword"), QStringLiteral("By &Keyword..."));
    a.popFind_ByDescription = b.Item(m, QStringLiteral("popFind_ByDescription"), QStringLiteral("By &Description..."));
    m->addSeparator();
    a.popFind_FindNext = b.Item(m, QStringLiteral("popFind_FindNext"), QStringLiteral("Find &Next"));

    m = a.popViews = b.Menu(QStringLiteral("popViews"), QString());
    // The third copy of the view items, stored by view value like the other two.
    a.popViews_Views = ViewItems(b, m, QStringLiteral("popViews_"));

    m = a.popLayout = b.Menu(QStringLiteral("popLayout"), QString());
    // Leading spaces are part of the captions. Each item's data is its index 0 … 4, and its name
    // is "popLayout_" plus that index.
    const QStringList layouts = {QStringLiteral("  &1..."), QStringLiteral("  &2 x 1..."), QStringLiteral("  2 &x 2..."),
                                 QStringLiteral("  3 x 2&..."), QStringLiteral("  &3 x 3...")};
    for (int i = 0; i < layouts.size(); ++i)
        b.Later(m, QStringLiteral("popLayout_%1").arg(i), layouts.at(i))->setData(i);

    m = a.popFavorites = b.Menu(QStringLiteral("popFavorites"), QString());
    b.Later(m, QStringLiteral("popFavorites_SelectDirectory"), QStringLiteral("&Select A Directory To Assign To This Button..."));

    m = a.popStatusBar = b.Menu(QStringLiteral("popStatusBar"), QString());
    a.popStatusBar_ViewLast = b.Item(m, QStringLiteral("popStatusBar_ViewLast"), QStringLiteral("&View Last Status Message..."));

    // Loops over the addresses of the two fields so one body fills both. The name is chosen by
    // comparing addresses, giving "popFileOp_Copy", "popListViewDrop_Copy" and so on. Cancel is a
    // plain item with no connection.
    for (QMenu **drop : {&a.popFileOp, &a.popListViewDrop}) {
        const QString name = drop == &a.popFileOp ? QStringLiteral("popFileOp") : QStringLiteral("popListViewDrop");
        m = *drop = b.Menu(name, QString());
        b.Later(m, name + QStringLiteral("_Copy"), QStringLiteral("&Copy"));
        b.Later(m, name + QStringLiteral("_Move"), QStringLiteral("&Move"));
        m->addSeparator();
        b.Item(m, name + QStringLiteral("_Cancel"), QStringLiteral("Cancel"));
    }

    m = a.popCD = b.Menu(QStringLiteral("popCD"), QString());
    QMenu *controls = b.Sub(m, QStringLiteral("popCD_Controls"), QStringLiteral("&Controls"));
    // Object names drop the ampersands and spaces from the caption, e.g. "Pre&vious Track" becomes
    // "popCD_Controls_PreviousTrack".
    for (const char *c : {"&Play", "Pa&use", "&Stop", "Pre&vious Track", "&Next Track", "&Eject"})
        b.Later(controls, QStringLiteral("popCD_Controls_") + QString::fromLatin1(c).remove(QLatin1Char('&')).remove(QLatin1Char(' ')),
                QString::fromLatin1(c));
    QMenu *tracks = b.Sub(m, QStringLiteral("popCD_Tracks"), QStringLiteral("&Tracks"));
    // Disabling the submenu's action greys out the Tracks entry until something enables it.
    tracks->menuAction()->setEnabled(false);
    b.Later(m, QStringLiteral("popCD_RepeatTrack"), QStringLiteral("&Repeat Track"));
    b.Later(m, QStringLiteral("popCD_RepeatCD"), QStringLiteral("Repeat &CD"));
    // Filled with the machine's drives when it opens: Linux has no drive letters.
    b.Sub(m, QStringLiteral("popCD_PointToDrive"), QStringLiteral("&Point To Drive"));
    m->addSeparator();
    QMenu *show = b.Sub(m, QStringLiteral("popCD_Show"), QStringLiteral("Show"));
    b.Later(show, QStringLiteral("popCD_Show_Timer"), QStringLiteral("&Timer"));
    b.Later(show, QStringLiteral("popCD_Show_Controls"), QStringLiteral("&Controls"));
    QMenu *display = b.Sub(m, QStringLiteral("popCD_TimerDisplay"), QStringLiteral("Timer &Display"));
    // Named the same way as the controls, e.g. "&Track Elapsed" gives
    // "popCD_TimerDisplay_TrackElapsed".
    for (const char *c : {"&Track Elapsed", "Tr&ack Remaining", "CD &Elapsed", "CD &Remaining"})
        b.Later(display, QStringLiteral("popCD_TimerDisplay_") + QString::fromLatin1(c).remove(QLatin1Char('&')).remove(QLatin1Char(' ')),
                QString::fromLatin1(c));
}

} // namespace

// QMainWindow::menuBar creates the bar if the window has none yet. The six top-level menus are
// added to it in display order and stored first, because each Build… function starts from the menu
// pointer kept in `a`. Calling this a second time on the same window would append a second set of
// menus and actions.
void BuildBrowserActions(TBrowserActions &a, QMainWindow *window)
{
    TBuilder b(a, window);
    QMenuBar *bar = window->menuBar();
    bar->setObjectName(QStringLiteral("mnuMain"));
    a.mnuFile = bar->addMenu(QStringLiteral("&File"));
    a.mnuFile->setObjectName(QStringLiteral("mnuMain_File"));
    a.mnuFolder = bar->addMenu(QStringLiteral("F&older"));
    a.mnuFolder->setObjectName(QStringLiteral("mnuMain_Folder"));
    a.mnuImage = bar->addMenu(QStringLiteral("&Image"));
    a.mnuImage->setObjectName(QStringLiteral("mnuMain_Image"));
    a.mnuView = bar->addMenu(QStringLiteral("&View"));
    a.mnuView->setObjectName(QStringLiteral("mnuMain_View"));
    a.mnuTools = bar->addMenu(QStringLiteral("&Tools"));
    a.mnuTools->setObjectName(QStringLiteral("mnuMain_Tools"));
    a.mnuHelp = bar->addMenu(QStringLiteral("&Help"));
    a.mnuHelp->setObjectName(QStringLiteral("mnuMain_Help"));

    // Builder order sets nothing visible, since each fills its own menu, but the menu bar fields
    // above must already be set before these run.
    BuildFileMenu(b, a);
    BuildFolderMenu(b, a);
    BuildImageMenu(b, a);
    BuildViewMenu(b, a);
    BuildToolsMenu(b, a);
    BuildHelpMenu(b, a);
    BuildToolbarsPopup(b, a);
    BuildBrowserPopup(b, a);
    BuildDirectoryPopup(b, a);
    BuildPreviewPopup(b, a);
    BuildSmallPopups(b, a);
}
