#pragma once

#include "base/Messages.h"

#include <functional>

class QDialog;
class QWidget;

// Every message box and modal dialog of the program goes through here, so
// tests can answer them without a person.
class TQtMessageProvider : public IMessageProvider {
public:
    int ShowMessage(const TMessageRequest &request) override;
    void Beep(int beep) override;
};

// Installs the Qt message boxes as the program's provider.
void InstallQtMessageProvider();

// Runs a modal dialog and returns its result. Tests set a hook that fills the
// dialog in and returns the result a person would have given.
using TDialogHook = std::function<int(QDialog &dialog)>;
int ExecDialog(QDialog &dialog);
void SetDialogHook(TDialogHook hook);

// Gives a dialog the font name, size and colour of the General settings.
void ApplyGeneralFont(QWidget *widget);
