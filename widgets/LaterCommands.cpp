/*
 * Connects an action's trigger to the not-yet-implemented notice, with the action as context, and
 * removes such connections.
 */
#include "widgets/LaterCommands.h"

#include "base/Messages.h"

#include <QAction>

void ConnectNotYetImplemented(QAction *action)
{
    QObject::connect(action, &QAction::triggered, action, [] { ShowNotImplemented(); });
}

void TakeOverCommand(QAction *action) { QObject::disconnect(action, &QAction::triggered, action, nullptr); }
