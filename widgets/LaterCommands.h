#pragma once

class QAction;

// Items whose command is not built yet answer "This feature is not yet
// implemented.". The notice is the only connection made with the item itself
// as context, so whoever brings the command takes it away and connects its own.
void ConnectNotYetImplemented(QAction *action);
void TakeOverCommand(QAction *action);
