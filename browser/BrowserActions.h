#pragma once

#include "widgets/LaterCommands.h"
#include <QHash>
#include <QList>
#include <QString>

class QAction;
class QMainWindow;
class QMenu;
class QWidget;

// The browser's main menu and popup menus: every item with its caption
// (keeping the & accelerators), shortcut and object name. Items whose
// commands come with later work say "This feature is not yet implemented."
// when chosen; the browser connects the others.
struct TBrowserActions {
    // ---- main menu
    QMenu *mnuFile = nullptr;
    QMenu *mnuFolder = nullptr;
    QMenu *mnuImage = nullptr;
    QMenu *mnuView = nullptr;
    QMenu *mnuTools = nullptr;
    QMenu *mnuHelp = nullptr;

    // File
    QMenu *mnuFile_RecentStealth = nullptr;
    QMenu *mnuFile_CloseStealth = nullptr;
    QMenu *mnuFile_Show = nullptr;
    QAction *mnuFile_Show_MainToolbar = nullptr;
    QAction *mnuFile_Show_ImageToolbar = nullptr;
    QAction *mnuFile_Show_SorterToolbar = nullptr;
    QAction *mnuFile_Show_Favorites1 = nullptr;
    QAction *mnuFile_Show_Favorites2 = nullptr;
    QAction *mnuFile_Show_Favorites3 = nullptr;
    QAction *mnuFile_Show_CDPlayer = nullptr;
    QAction *mnuFile_Show_StatusBar = nullptr;
    QAction *mnuFile_Show_TextLabels = nullptr;
    QAction *mnuFile_DisplayPreview = nullptr;
    QList<QAction *> mnuFile_Quality;   // Low, Medium, High
    QList<QAction *> mnuFile_Style;     // Original Size, Shrink, Enlarge, Fill, Best Fit
    QAction *mnuFile_EmptyRecycleBin = nullptr;
    QAction *mnuFile_Exit = nullptr;

    // Folder
    QAction *mnuFolder_New = nullptr;
    QAction *mnuFolder_Delete = nullptr;
    QAction *mnuFolder_Rename = nullptr;
    QAction *mnuFolder_Expand = nullptr;
    QAction *mnuFolder_Collapse = nullptr;
    QAction *mnuFolder_CollapseAll = nullptr;
    QAction *mnuFolder_Properties = nullptr;

    // Image
    QAction *mnuImage_View = nullptr;
    QAction *mnuImage_Edit = nullptr;
    QMenu *mnuImage_SlideShow = nullptr;
    QAction *mnuImage_SlideShow_Default = nullptr;
    QList<QAction *> mnuImage_SlideShow_Settings; // Setting 1 … Setting 10
    QAction *mnuImage_Sorter = nullptr;
    QAction *mnuImage_FindByName = nullptr;
    QAction *mnuImage_FindByKeyword = nullptr;
    QAction *mnuImage_FindByDescription = nullptr;
    QAction *mnuImage_FindNext = nullptr;
    QAction *mnuImage_Undo = nullptr;
    QAction *mnuImage_Cut = nullptr;
    QAction *mnuImage_Copy = nullptr;
    QAction *mnuImage_Paste = nullptr;
    QAction *mnuImage_CopyToClipboard = nullptr;
    QMenu *mnuImage_CopyTo = nullptr;
    QMenu *mnuImage_MoveTo = nullptr;
    QAction *mnuImage_Delete = nullptr;
    QAction *mnuImage_Rename = nullptr;
    QAction *mnuImage_GroupRename = nullptr;
    QAction *mnuImage_GroupKeyword = nullptr;
    QAction *mnuImage_Wallpaper = nullptr;
    QAction *mnuImage_Send = nullptr;
    QAction *mnuImage_Print = nullptr;
    QAction *mnuImage_Properties = nullptr;

    // View
    QAction *mnuView_Refresh = nullptr;
    QMenu *mnuView_FileList = nullptr;
    QList<QAction *> mnuView_FileList_Views; // by "Listview View" value 0 … 4
    QMenu *mnuView_Arrange = nullptr;
    QList<QAction *> mnuView_Arrange_Keys; // sort keys 0 … 7
    QAction *mnuView_Arrange_Forward = nullptr;
    QAction *mnuView_Arrange_Backward = nullptr;
    QMenu *mnuView_Show = nullptr;
    QList<QAction *> mnuView_Show_Types; // filter bits 0 … 14
    QAction *mnuView_ShowHidden = nullptr;
    QAction *mnuView_SelectAll = nullptr;
    QAction *mnuView_DeselectAll = nullptr;

    // Tools
    QAction *mnuTools_Preferences = nullptr;
    QAction *mnuTools_CompactDatabase = nullptr;
    QAction *mnuTools_Boss = nullptr;

    // Help
    QAction *mnuHelp_GettingStarted = nullptr;
    QAction *mnuHelp_Contents = nullptr;
    QAction *mnuHelp_WhatIs = nullptr;
    QAction *mnuHelp_TipOfTheDay = nullptr;
    QAction *mnuHelp_KeyboardShortcuts = nullptr;
    QAction *mnuHelp_Support = nullptr;
    QAction *mnuHelp_HomePage = nullptr;
    QAction *mnuHelp_About = nullptr;

    // ---- popups
    QMenu *popToolbars = nullptr;
    QAction *popToolbars_Main = nullptr;
    QAction *popToolbars_Image = nullptr;
    QAction *popToolbars_Sorter = nullptr;
    QAction *popToolbars_Favorites1 = nullptr;
    QAction *popToolbars_Favorites2 = nullptr;
    QAction *popToolbars_Favorites3 = nullptr;
    QAction *popToolbars_CDPlayer = nullptr;
    QAction *popToolbars_StatusBar = nullptr;
    QAction *popToolbars_TextLabels = nullptr;

    QMenu *popTray = nullptr;
    QAction *popTray_Restore = nullptr;
    QAction *popTray_Exit = nullptr;

    QMenu *popBrowser = nullptr;
    QAction *popBrowser_SelectAll = nullptr;
    QAction *popBrowser_View = nullptr;
    QAction *popBrowser_Edit = nullptr;
    QAction *popBrowser_SlideShow = nullptr;
    QAction *popBrowser_Sorter = nullptr;
    QAction *popBrowser_NewFolder = nullptr;
    QMenu *popBrowser_FileList = nullptr;
    QAction *popBrowser_FileListItem = nullptr; // the submenu's own item
    QList<QAction *> popBrowser_FileList_Views;
    QMenu *popBrowser_CopyTo = nullptr;
    QMenu *popBrowser_MoveTo = nullptr;
    QAction *popBrowser_Cut = nullptr;
    QAction *popBrowser_Copy = nullptr;
    QAction *popBrowser_Paste = nullptr;
    QAction *popBrowser_CopyToClipboard = nullptr;
    QAction *popBrowser_Delete = nullptr;
    QAction *popBrowser_Rename = nullptr;
    QAction *popBrowser_Print = nullptr;
    QAction *popBrowser_Send = nullptr;
    QAction *popBrowser_Wallpaper = nullptr;
    QAction *popBrowser_Properties = nullptr;
    QList<QAction *> popBrowser_FullViewItems; // separator, Zoom, Display Style, Quality

    QMenu *popDirectory = nullptr;
    QAction *popDirectory_NewFolder = nullptr;
    QAction *popDirectory_RenameFolder = nullptr;
    QAction *popDirectory_DeleteFolder = nullptr;
    QAction *popDirectory_Cut = nullptr;
    QAction *popDirectory_Copy = nullptr;
    QAction *popDirectory_Paste = nullptr;
    QAction *popDirectory_AddToFavorites = nullptr;
    QAction *popDirectory_Expand = nullptr;
    QAction *popDirectory_Collapse = nullptr;
    QAction *popDirectory_CollapseAll = nullptr;
    QAction *popDirectory_Properties = nullptr;

    QMenu *popPreview = nullptr;
    QAction *popPreview_ShowPreview = nullptr;
    QList<QAction *> popPreview_Zoom;    // 25% … 200%
    QList<QAction *> popPreview_Style;   // Original Size, Enlarge, Shrink, Best Fit, Fill
    QList<QAction *> popPreview_Quality; // Low, Medium, High

    QMenu *popHelp = nullptr;
    QMenu *popFind = nullptr;
    QAction *popFind_ByName = nullptr;
    QAction *popFind_ByKeyword = nullptr;
    QAction *popFind_ByDescription = nullptr;
    QAction *popFind_FindNext = nullptr;
    QMenu *popViews = nullptr;
    QList<QAction *> popViews_Views; // by "Listview View" value
    QMenu *popLayout = nullptr;
    QMenu *popFavorites = nullptr;
    QMenu *popStatusBar = nullptr;
    QAction *popStatusBar_ViewLast = nullptr;
    QMenu *popFileOp = nullptr;
    QMenu *popListViewDrop = nullptr;
    QMenu *popCD = nullptr;

    // Every item by object name.
    QHash<QString, QAction *> byName;
    QAction *Action(const QString &name) const { return byName.value(name); }
};

// Builds the main menu into the window's menu bar and the popups (owned by
// the window). Items with later commands are connected to the "not yet
// implemented" notice.
void BuildBrowserActions(TBrowserActions &a, QMainWindow *window);


// The "Listview View" values in the order the views are listed in the menus.
inline constexpr int kViewMenuOrder[5] = {4, 0, 1, 2, 3}; // Thumbnail, Large, Small, List, Details
