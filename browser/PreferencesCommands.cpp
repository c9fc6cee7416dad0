/*
 * Wires Tools > Preferences and the Preferences button to the settings dialog. After "OK" it
 * applies the new settings to the browser and to a slide show that is open.
 */
#include "browser/PreferencesCommands.h"

#include "browser/CommandGuards.h"
#include "dialogs/PreferencesDialog.h"
#include "viewing/SlideShow.h"
#include "widgets/DirTreeView.h"

#include <QAction>

TPreferencesCommands::TPreferencesCommands(IBrowserContext &context) : QObject(context.Window()), m_ctx(context)
{
    // Either item may be absent. Each one present is taken over and opens the dialog on page 0,
    // the remembered page.
    for (QAction *act : {m_ctx.Actions().mnuTools_Preferences, m_ctx.Toolbars().btnPreferences}) {
        if (!act)
            continue;
        TakeOverCommand(act);
        connect(act, &QAction::triggered, this, [this] { OpenPreferences(0); });
    }
}

bool TPreferencesCommands::OpenPreferences(int page)
{
    bool accepted = false;
    Guarded("Preferences", [&] {
        const TQvTreeNode *node = m_ctx.State().CurrentNode;
        // The dialog gets the current tree node's path, or an empty string when there is no node
        // or the node has no item.
        const QString folder = node && node->Item() ? node->Item()->GetPath() : QString();
        // The callback lets the dialog unbind a toolbar favorite by its name.
        accepted = TfrmPreferences::Execute(page, m_ctx.Window(), folder, [this](const QString &name) {
            m_ctx.Toolbars().UnbindFavorites(name);
        });
        // On cancel nothing is applied again, and false is returned.
        if (!accepted)
            return;
        m_ctx.ApplyPreferences();
        // An open show applies its own settings set again, so it picks up the new values.
        if (TfrmSlideShow *show = TfrmSlideShow::Instance())
            show->ApplySettings(show->SettingsIndex());
    });
    return accepted;
}
