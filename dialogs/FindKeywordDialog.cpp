/*
 * Builds the keyword search window from the check list and layout shared by the keyword dialogs,
 * with one unchecked row per name of the keywords file. Execute runs it modally and copies the
 * checked set out only when the result is Accepted.
 */
#include "dialogs/FindKeywordDialog.h"
#include "dialogs/DialogButtons.h"

#include "pictures/Keywords.h"
#include "dialogs/DialogProvider.h"

#include <QPushButton>

TfrmFindKeyword::TfrmFindKeyword(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmFindKeyword"));
    setWindowTitle(QStringLiteral("Find Keyword"));
    cklstKeywords = new TKeywordCheckList(this);
    btnOK = DialogButton(this, QStringLiteral("OK"), QStringLiteral("btnOK"), true);
    btnCancel = DialogButton(this, QStringLiteral("Cancel"), QStringLiteral("btnCancel"), false);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    SetUpKeywordDialog(*this, cklstKeywords, {btnOK, btnCancel});
    cklstKeywords->SetNames(ReadKeywordsFile());
}

bool TfrmFindKeyword::Execute(TKeywordSet &result, QWidget *parent)
{
    TfrmFindKeyword dialog(parent);
    if (ExecDialog(dialog) != QDialog::Accepted)
        return false;
    result = dialog.CheckedKeywords();
    return true;
}
