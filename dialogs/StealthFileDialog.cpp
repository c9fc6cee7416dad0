#include "dialogs/StealthFileDialog.h"

#include "dialogs/DialogProvider.h"

#include <QFileDialog>

QString ChooseStealthFile(QWidget *parent, TStealthFileDialogKind kind, const QString &folder, const QString &fileName)
{
    const bool create = kind == TStealthFileDialogKind::New;
    QFileDialog dlg(parent);
    dlg.setObjectName(create ? QStringLiteral("dlgNewStealth") : QStringLiteral("dlgOpenStealth"));
    dlg.setWindowTitle(create ? QStringLiteral("New Stealth Drive") : QStringLiteral("Open Stealth Drive"));
    dlg.setAcceptMode(create ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(create ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setNameFilters({QStringLiteral("Stealth Disk (*.spf)"), QStringLiteral("All Files (*)")});
    dlg.setDefaultSuffix(QStringLiteral("spf"));
    // The program's own dialog, so that tests and every desktop see the same one.
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    if (!folder.isEmpty())
        dlg.setDirectory(folder);
    if (create && !fileName.isEmpty())
        dlg.selectFile(fileName);
    if (ExecDialog(dlg) != QDialog::Accepted)
        return {};
    const QStringList files = dlg.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}
