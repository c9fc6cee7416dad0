/*
 * Opens the item properties window on the list's selected item, from the Image menu, the list's
 * pop-up or the Properties button. The window gets the item's icon and whether the item is a
 * picture.
 */
#include "browser/PropertiesCommands.h"

#include "base/Messages.h"
#include "browser/CommandGuards.h"
#include "dialogs/PropertiesDialog.h"
#include "filesys/IconManager.h"
#include "widgets/QvListView.h"

#include <QAction>

TPropertiesCommands::TPropertiesCommands(IBrowserContext &context) : QObject(context.Window()), m_ctx(context)
{
    const TBrowserActions &a = m_ctx.Actions();
    for (QAction *act : {a.mnuImage_Properties, a.popBrowser_Properties, m_ctx.Toolbars().btnProperties}) {
        if (!act)
            continue;
        TakeOverCommand(act);
        connect(act, &QAction::triggered, this, &TPropertiesCommands::ShowProperties);
    }
}

void TPropertiesCommands::ShowProperties()
{
    Guarded("Set Item Information", [this] {
        // The selection is held in a TIntf for the whole call. With no selection, an assert
        // message is shown and no window opens.
        TIntf<IFSItem> item(m_ctx.List()->Selected());
        if (!item) {
            ShowError(QStringLiteral("Assert: Not assigned in Properties"));
            return;
        }
        QIcon icon;
        // Without an icon manager the window gets an empty icon.
        if (TIconManager *icons = TIconManager::Instance())
            icon = icons->Icon(item->GetIconIndex());
        // The picture pages show the record: a picture without one (not
        // loaded yet, or not decodable) has nothing to show there.
        TfrmProperties::Execute(item.get(), icon, IsImageItem(item.get()), m_ctx.Window());
    });
}
