#pragma once

#include <QString>

class QWidget;

// The file dialogs of the stealth drive commands: "Open Stealth Drive" (the
// file must exist) and "New Stealth Drive" (the folder must exist, asks
// before replacing a file), both with the "spf" default extension and the
// filter "Stealth Disk (*.spf)" / "All Files (*)". They run through
// ExecDialog, so tests answer them like every other dialog.
enum class TStealthFileDialogKind { Open, New };

// The chosen path, or empty for Cancel. `folder` is where the dialog starts;
// `fileName` the name it proposes (New only).
QString ChooseStealthFile(QWidget *parent, TStealthFileDialogKind kind, const QString &folder,
                          const QString &fileName = QString());
