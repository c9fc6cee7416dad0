/*
 * Wires the Image menu's group rename and group keyword actions to two handlers. Each collects the
 * list's selected items and passes them to the matching dialog, running inside Guarded under its
 * command name. Both handlers stop without opening a dialog when nothing is selected. The renaming
 * itself is done by the context's RenameGroup, which is handed to the dialog as a callback.
 */
#include "browser/GroupCommands.h"

#include "browser/CommandGuards.h"
#include "dialogs/GroupKeywordDialog.h"
#include "dialogs/GroupRenameDialog.h"
#include "widgets/QvListView.h"

#include <QAction>

TGroupCommands::TGroupCommands(IBrowserContext &context) : QObject(context.Window()), m_ctx(context)
{
    const TBrowserActions &a = m_ctx.Actions();
    TakeOverCommand(a.mnuImage_GroupRename);
    connect(a.mnuImage_GroupRename, &QAction::triggered, this, &TGroupCommands::GroupRename);
    TakeOverCommand(a.mnuImage_GroupKeyword);
    connect(a.mnuImage_GroupKeyword, &QAction::triggered, this, &TGroupCommands::GroupKeywordAssign);
}

// Each selected index's item is wrapped in TIntf, in the order SelectedIndexes gives them; an
// empty selection gives an empty list.
QList<TIntf<IFSItem>> TGroupCommands::SelectedItems()
{
    QList<TIntf<IFSItem>> items;
    for (int i : m_ctx.List()->SelectedIndexes())
        items << TIntf<IFSItem>(m_ctx.List()->Item(i));
    return items;
}

void TGroupCommands::GroupRename()
{
    Guarded("Group Rename", [this] {
        QStringList paths;
        for (const TIntf<IFSItem> &item : SelectedItems())
            paths << item->GetPath();
        if (paths.isEmpty())
            return;
        // The dialog calls back with the old and new path lists, so the browser context performs
        // the renames and its result goes back to the dialog.
        TfrmGroupRename::Execute(
            paths, [this](const QStringList &from, const QStringList &to) { return m_ctx.RenameGroup(from, to); },
            m_ctx.Window());
    });
}

void TGroupCommands::GroupKeywordAssign()
{
    Guarded("Group Keyword Assign", [this] {
        const QList<TIntf<IFSItem>> items = SelectedItems();
        if (items.isEmpty())
            return;
        TfrmGroupKeywordAssign::Execute(items, m_ctx.Window());
    });
}
