/*
 * Binds the Help menu's Tip of the Day, from both the menu and the popup, and About to two
 * handlers, each run inside Guarded. Actions that are absent are skipped.
 */
#include "browser/HelpWindowCommands.h"

#include "browser/CommandGuards.h"
#include "dialogs/AboutDialog.h"
#include "dialogs/DialogProvider.h"
#include "dialogs/TipOfTheDayDialog.h"
#include "viewing/SlideShow.h"

#include <QAction>

THelpWindowCommands::THelpWindowCommands(IBrowserContext &context) : QObject(context.Window()), m_ctx(context)
{
    TBrowserActions &a = m_ctx.Actions();
    // The popup item is looked up by name and may be null, so each action is checked before it is
    // taken over.
    for (QAction *act : {a.mnuHelp_TipOfTheDay, a.Action(QStringLiteral("popHelp_TipOfTheDay"))}) {
        if (!act)
            continue;
        TakeOverCommand(act);
        connect(act, &QAction::triggered, this, &THelpWindowCommands::TipOfTheDay);
    }
    if (QAction *act = a.mnuHelp_About) {
        TakeOverCommand(act);
        connect(act, &QAction::triggered, this, &THelpWindowCommands::About);
    }
}

void THelpWindowCommands::TipOfTheDay()
{
    Guarded("Tip Of The Day", [this] {
        // No tip window opens while a slide show instance exists.
        if (TfrmSlideShow::Instance())
            return;
        TfrmTipOfTheDay::ShowTipOfTheDay(m_ctx.Window());
    });
}

void THelpWindowCommands::About()
{
    Guarded("About", [this] {
        // The About box is a stack object parented to the browser window, so it is gone when the
        // lambda returns.
        TfrmAbout about(m_ctx.Window());
        ExecDialog(about);
    });
}
