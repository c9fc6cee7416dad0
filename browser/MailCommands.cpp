/*
 * Connects the Image menu, browser popup and toolbar Send actions to Send. Send gathers the paths
 * of the selected files and opens the mail dialog with them. Null items and folders are skipped.
 * If any selected file lies on a stealth path, the whole command stops without a dialog, and no
 * dialog opens when no file remains.
 */
#include "browser/MailCommands.h"

#include "browser/CommandGuards.h"
#include "dialogs/MailDialog.h"
#include "filesys/FileSystem.h"
#include "widgets/QvListView.h"

#include <QAction>

TMailCommands::TMailCommands(IBrowserContext &context) : QObject(context.Window()), m_ctx(context)
{
    const TBrowserActions &a = m_ctx.Actions();
    // The toolbar button comes from the toolbars, not the actions; any absent entry is skipped.
    for (QAction *act : {a.mnuImage_Send, a.popBrowser_Send, m_ctx.Toolbars().btnSend}) {
        if (!act)
            continue;
        TakeOverCommand(act);
        connect(act, &QAction::triggered, this, &TMailCommands::Send);
    }
}

void TMailCommands::Send()
{
    Guarded("Send", [this] {
        TQvListView *list = m_ctx.List();
        TFileSystem *fs = TFileSystem::Instance();
        QStringList paths;
        for (int i : list->SelectedIndexes()) {
            IFSItem *item = list->Item(i);
            if (!item || ItemAttributes(item, faFolder))
                continue;
            const QString path = item->GetPath();
            // The button is disabled there; a key or menu must not get round it.
            if (fs && fs->IsStealthPath(path))
                return;
            paths << path;
        }
        if (paths.isEmpty())
            return;
        TfrmMail::Execute(paths, m_ctx.Window());
    });
}
