#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class IFSItem;

// How file operations talk to the user. The program installs its dialogs;
// the command-line tool and tests install their own answers.

// Answer codes of the question dialogs.
enum TFileOpAnswer : int { foCancel = 1, foSkipAll = 3, foSkip = 4, foYes = 5, foYesToAll = 6 };

// Progress window modes.
enum TFileOpMode : int { fmNone = 0, fmCopy = 1, fmMove = 2, fmDelete = 3 };

enum class TConfirmKind { Copy, Move, Rename, Delete };
enum class TErrorKind { Copy, Move, Rename, Delete };

// The progress window of one operation. While it exists it is the current
// one, whose Cancel a folder copy checks between files.
class IFileOpProgress {
public:
    virtual ~IFileOpProgress();
    virtual void SetPaths(const QString &from, const QString &to) = 0;
    virtual void StepIt() = 0;
    virtual bool Cancelled() const = 0;

protected:
    IFileOpProgress();
};

// The progress window in use, or none.
IFileOpProgress *CurrentFileOpProgress();

class IFileOpUI {
public:
    virtual ~IFileOpUI() = default;
    // Confirmations: foYes or foCancel. `paths` are the sources (or the old
    // path), `second` the target folder (or the new path); the dialog updates
    // its confirmation setting itself.
    virtual int Confirm(TConfirmKind kind, const QStringList &paths, const QString &second) = 0;
    // Per-entry errors: foSkip or foCancel. `reason` is the error's own text
    // (for a copy: one line per entry it left out), or empty.
    virtual int ErrorQuestion(TErrorKind kind, const QString &a, const QString &b, const QString &reason) = 0;
    // The overwrite question; `name` may be changed (Rename answers foYes).
    virtual int Overwrite(IFSItem *transferred, IFSItem *existing, bool more, QString &name) = 0;
    virtual std::unique_ptr<IFileOpProgress> CreateProgress(TFileOpMode mode, const QString &caption,
                                                            bool toVisible, const QString &fromTitle,
                                                            int maximum) = 0;
};

// Installs the answerer (not owned); nullptr restores the default, which
// confirms, overwrites nothing (cancels) and cancels on errors.
void SetFileOpUI(IFileOpUI *ui);
IFileOpUI &FileOpUI();
