#pragma once

#include "browser/BrowserContext.h"
#include "filesys/FSItem.h"
#include "filesys/FileOperations.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QAction;
class TQvTreeNode;

// The browser's file commands: copy, move, rename, delete, new folder, the
// program's clipboard, Copy To / Move To with the folder picker, undo and the
// trash. The window's menus, buttons and keys come here; the work is done by
// TFileOperations, for which this is the window's side (IFileOpHost).
class TBrowserFileCommands : public QObject, public IFileOpHost {
    Q_OBJECT
public:
    explicit TBrowserFileCommands(IBrowserContext &context);
    ~TBrowserFileCommands() override;

    TFileOperations &Ops() { return m_ops; }

    // Which view a command acts on.
    enum TTarget { tgFocus, tgTree, tgList };

    // ---- commands (each reports its own errors)
    void UndoClick();
    void CutClick(TTarget target = tgFocus);
    void CopyClick(TTarget target = tgFocus);
    void PasteClick();
    void DeleteSelectedClick();
    void DeleteFolderClick();
    void RenameItemClick();
    void RenameFolderClick();
    void NewFolderClick(TTarget target = tgFocus);
    void EmptyRecycleBinClick();
    // The selection into a folder (favourites, the picker, drops on the tree).
    bool CopyToFolder(const QString &folder);
    bool MoveToFolder(const QString &folder);
    // "Select &Directory...": the picker, then Copy To or Move To.
    void SelectDirectoryClick(bool move);
    // The slide show's delete: one path without messages.
    bool DeleteOnePath(const QString &path);
    // The group rename window's batch, with one undo record.
    bool RenameGroup(const QStringList &oldPaths, const QStringList &newPaths);

    // ---- what the drag and drop of the window uses
    // Items of the list dropped into a folder of the list.
    bool DropIntoListFolder(const QStringList &sources, const QString &folder, bool copy);
    // Files from another program dropped on a folder.
    bool DropOutsideFiles(const QStringList &sources, const QString &folder, bool move);
    // A folder of the tree dropped on another node.
    bool DropTreeFolder(const QString &folderPath, const QString &targetFolder, bool copy);
    // Runs a file command with FileOpInProgress set and its errors reported.
    bool Run(const char *context, const std::function<bool()> &fn);

    // The folder the list shows; empty when none.
    QString CurrentFolderPath() override;
    QStringList SelectedPaths() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // IFileOpHost
    void RunLoaderPump() override;
    void SuspendListPainting() override;
    void ResumeListPainting() override;
    void ResortViews() override;
    void EnableEmptyRecycleBin() override;
    void UndoChanged() override;
    void ClipboardChanged() override;

    void Connect();
    void Take(QAction *action, const std::function<void()> &handler);
    TTarget FocusTarget(TTarget target) const;
    void ListRenameRequested(IFSItem *item, const QString &newName);
    void TreeRenameRequested(TQvTreeNode *node, const QString &newName);
    void SelectFocusedItem();
    IFSItem *SelectedListItem() const;
    void ShowSelectedCaption();
    void PostSelectionRefresh();
    void ClearCutMarks();

    IBrowserContext &m_ctx;
    TFileOperations m_ops;
    bool m_treeHadFocus = false;
    // The items shown greyed for a cut (list and tree).
    std::vector<TIntf<IFSItem>> m_cutItems;
};
