#pragma once

#include "filesys/FileOpUI.h"

// The program's answerer of file operations: the question, rename and
// progress windows.
class TQtFileOpUI : public IFileOpUI {
public:
    int Confirm(TConfirmKind kind, const QStringList &paths, const QString &second) override;
    int ErrorQuestion(TErrorKind kind, const QString &a, const QString &b, const QString &reason) override;
    int Overwrite(IFSItem *transferred, IFSItem *existing, bool more, QString &name) override;
    std::unique_ptr<IFileOpProgress> CreateProgress(TFileOpMode mode, const QString &caption, bool toVisible,
                                                    const QString &fromTitle, int maximum) override;
};

// Makes the Qt windows the answerer of every file operation of the process.
void InstallQtFileOpUI();
