/*
 * Answers the file-operation layer's questions with modal windows and creates its progress
 * windows. Each question builds a TFileOpDialog, maps the operation kind to a caption and message,
 * runs it, and reduces the button pressed to the answers the method returns. Paths are shown in
 * the file-system registry's display form when a registry exists. Questions reach these windows
 * only after InstallQtFileOpUI registers the single static instance.
 */
#include "dialogs/QtFileOpUI.h"

#include "filesys/FSItem.h"
#include "filesys/FileSystem.h"
#include "services/Preferences.h"
#include "dialogs/FileOpDialog.h"
#include "dialogs/FileOpProgress.h"

#include <QCheckBox>
#include <QPushButton>
#include <QStyle>

namespace {

// A static instance whose address is handed to SetFileOpUI, so it outlives every operation that
// uses it.
TQtFileOpUI g_qtFileOpUI;

// Stealth paths in the form the user knows them; every other path as it is.
QString ShownPath(const QString &path)
{
    TFileSystem *fs = TFileSystem::Instance();
    return fs ? fs->DisplayPath(path) : path;
}

struct TConfirmUse {
    const char *caption;
    int setting;
};

// Delete, and any value outside the listed cases, falls through to the delete caption and setting.
TConfirmUse ConfirmUse(TConfirmKind kind)
{
    switch (kind) {
    case TConfirmKind::Copy: return {"Confirm Copy", gpConfirmFileCopy};
    case TConfirmKind::Move: return {"Confirm Move", gpConfirmFileMove};
    case TConfirmKind::Rename: return {"Confirm Rename", gpConfirmFileRename};
    case TConfirmKind::Delete: break;
    }
    return {"Confirm Delete", gpConfirmFileDeletions};
}

QString ConfirmMessage(TConfirmKind kind, const QStringList &paths, const QString &second)
{
    // With an empty list, one is false, so copy, move and delete speak of selected files. Rename
    // uses value(0), which yields an empty path instead of failing.
    const bool one = paths.size() == 1;
    switch (kind) {
    case TConfirmKind::Rename:
        return QStringLiteral("Rename ") + ShownPath(paths.value(0)) + QStringLiteral(" to ") + ShownPath(second)
               + QLatin1Char('?');
    case TConfirmKind::Delete:
        return one ? QStringLiteral("Delete ") + ShownPath(paths.first()) + QLatin1Char('?')
                   : QStringLiteral("Delete selected files?");
    case TConfirmKind::Copy:
    case TConfirmKind::Move:
        break;
    }
    const QString verb = kind == TConfirmKind::Copy ? QStringLiteral("Copy ") : QStringLiteral("Move ");
    const QString subject = one ? ShownPath(paths.first()) : QStringLiteral("selected files");
    return verb + subject + QStringLiteral(" to ") + ShownPath(second) + QLatin1Char('?');
}

struct TErrorUse {
    const char *caption;
    const char *verb;
};

TErrorUse ErrorUse(TErrorKind kind)
{
    switch (kind) {
    case TErrorKind::Copy: return {"Copy Error", "copy"};
    case TErrorKind::Move: return {"Move Error", "move"};
    case TErrorKind::Rename: return {"Rename Error", "rename"};
    case TErrorKind::Delete: break;
    }
    return {"Delete Error", "delete"};
}

} // namespace

int TQtFileOpUI::Confirm(TConfirmKind kind, const QStringList &paths, const QString &second)
{
    // use.setting names the preference that turns this question on. The check box's inverted state
    // is stored in it below, so a ticked box turns the question off.
    const TConfirmUse use = ConfirmUse(kind);
    TFileOpDialog dlg;
    dlg.setWindowTitle(QString::fromLatin1(use.caption));
    dlg.SetMessage(ConfirmMessage(kind, paths, second));
    dlg.SetButtons({fbCancel, fbYes});
    dlg.chkDontShowAgain->show();
    const int answer = dlg.Execute();
    // The check box decides whatever the answer was.
    Preferences().General->SetOption(use.setting, !dlg.chkDontShowAgain->isChecked());
    // Only Yes passes through; any other way of closing the window counts as Cancel.
    return answer == foYes ? foYes : foCancel;
}

int TQtFileOpUI::ErrorQuestion(TErrorKind kind, const QString &a, const QString &b, const QString &reason)
{
    const TErrorUse use = ErrorUse(kind);
    TFileOpDialog dlg;
    dlg.setWindowTitle(QString::fromLatin1(use.caption));
    dlg.SetMessageIcon(dlg.style()->standardIcon(QStyle::SP_MessageBoxWarning));
    QString text = QStringLiteral("Unable to %1 ").arg(QLatin1String(use.verb)) + ShownPath(a);
    // A delete has no destination, so only the other kinds name b.
    if (kind != TErrorKind::Delete)
        text += QStringLiteral(" to ") + ShownPath(b);
    text += QLatin1Char('.');
    // What went wrong, and for a copy each entry it left out.
    if (!reason.isEmpty()) {
        // A long list would push the buttons off the screen.
        constexpr int kShownLines = 10;
        QStringList lines = reason.split(QLatin1Char('\n'));
        // Up to eleven lines are shown as they are. From twelve on, the first ten are kept and a
        // count replaces the rest; for example, 15 lines show 10 plus "and 5 more.", so at most
        // eleven lines appear.
        if (lines.size() > kShownLines + 1) {
            const qsizetype more = lines.size() - kShownLines;
            lines.resize(kShownLines);
            lines << QStringLiteral("and %1 more.").arg(more);
        }
        text += QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
    }
    dlg.SetMessage(text);
    dlg.SetButtons({fbCancel, fbSkip});
    // Any answer but Skip, including closing the window, is reported as Cancel.
    return dlg.Execute() == foSkip ? foSkip : foCancel;
}

int TQtFileOpUI::Overwrite(IFSItem *transferred, IFSItem *existing, bool more, QString &name)
{
    TFileOpDialog dlg;
    dlg.setWindowTitle(QStringLiteral("Confirm Overwrite"));
    dlg.SetOverwriteItems(transferred, existing, name);
    dlg.SetButtons({fbCancel, fbRename, fbSkipAll, fbSkip, fbYes, fbYesToAll});
    // When no further conflicts are to come, the to-all answers are disabled.
    if (!more) {
        dlg.ButtonOfKind(fbSkipAll)->setEnabled(false);
        dlg.ButtonOfKind(fbYesToAll)->setEnabled(false);
    }
    if (existing->GetAttributes(faFolder)) {
        TIntf<IFSItem> parent = existing->GetParent();
        // A folder with no parent is reported with an empty containing path.
        const QString folder = parent ? parent->GetPath() : QString();
        dlg.SetMessage(QStringLiteral("%1 already contains a folder %2, replace?")
                           .arg(ShownPath(folder), existing->GetFileName()));
    } else {
        dlg.SetMessage(QStringLiteral("Replace %1 with %2?")
                           .arg(ShownPath(existing->GetPath()), ShownPath(transferred->GetPath())));
    }
    if (existing->GetAttributes(faImage))
        dlg.ShowImages();
    // The raw answer is returned, so Rename, Skip All and Yes To All reach the caller as pressed.
    const int answer = dlg.Execute();
    // name is changed only on Yes, taking dlg.NewName(); other answers leave the caller's name as
    // it was passed.
    if (answer == foYes)
        name = dlg.NewName();
    return answer;
}

std::unique_ptr<IFileOpProgress> TQtFileOpUI::CreateProgress(TFileOpMode mode, const QString &caption,
                                                             bool toVisible, const QString &fromTitle,
                                                             int maximum)
{
    // No parent: disabling the main window must not disable this one too.
    auto progress = std::make_unique<TFileOpProgress>(mode);
    if (!caption.isEmpty())
        progress->setWindowTitle(caption);
    progress->SetToVisible(toVisible);
    if (!fromTitle.isEmpty())
        progress->SetFromTitle(fromTitle);
    progress->SetMaximum(maximum);
    // The window is shown before it is returned, and the caller owns it through the unique
    // pointer.
    progress->show();
    return progress;
}

void InstallQtFileOpUI() { SetFileOpUI(&g_qtFileOpUI); }
