#include "dialogs/UpdateStealthPasswordDialog.h"
#include "dialogs/DialogButtons.h"

#include "dialogs/CheckPasswordDialog.h"
#include "dialogs/DialogProvider.h"
#include "stealth/DriveLifeCycle.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmUpdateStealthPassword::TfrmUpdateStealthPassword(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmUpdateStealthPassword"));
    setWindowTitle(QStringLiteral("Update Stealth Drive Password"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint);

    lblMessage = new QLabel(QStringLiteral("Would you like to update the passwords in your open stealth files to "
                                           "match the new application password?"),
                            this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setAlignment(Qt::AlignCenter);
    lblMessage->setWordWrap(true);

    btnAll = new QPushButton(QStringLiteral("Update all stealth files"), this);
    btnAll->setObjectName(QStringLiteral("btnAll"));
    btnYes = new QPushButton(QStringLiteral("Update only stealth files that were using the previous application password"),
                             this);
    btnYes->setObjectName(QStringLiteral("btnYes"));
    btnNo = DialogButton(this, QStringLiteral("Don't update any stealth file passwords"), QStringLiteral("btnNo"), true);
    btnNo->setAutoDefault(true);
    btnAll->setAutoDefault(false);
    btnYes->setAutoDefault(false);

    connect(btnAll, &QPushButton::clicked, this, [this] { done(mrAll); });
    connect(btnYes, &QPushButton::clicked, this, [this] { done(mrYes); });
    connect(btnNo, &QPushButton::clicked, this, [this] { done(mrNo); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblMessage);
    for (QPushButton *b : {btnAll, btnYes, btnNo}) {
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        layout->addWidget(b);
    }
    layout->setSizeConstraint(QLayout::SetFixedSize);
    lblMessage->setMinimumWidth(btnYes->sizeHint().width());
}

void TfrmUpdateStealthPassword::showEvent(QShowEvent *event)
{
    ApplyGeneralFont(this);
    btnNo->setFocus();
    QDialog::showEvent(event);
}

void InstallStealthPasswordDialogs()
{
    SetDrivePasswordPrompt([](const QString &caption, QString &password) {
        TfrmCheckPassword dlg;
        dlg.setWindowTitle(caption);
        dlg.txtPassword->clear();
        ApplyGeneralFont(&dlg);
        if (ExecDialog(dlg) != QDialog::Accepted)
            return false;
        password = dlg.Password();
        return true;
    });
    SetUpdatePasswordsQuestion([] {
        TfrmUpdateStealthPassword dlg;
        switch (ExecDialog(dlg)) {
        case TfrmUpdateStealthPassword::mrAll:
            return TUpdatePasswordsAnswer::All;
        case TfrmUpdateStealthPassword::mrYes:
            return TUpdatePasswordsAnswer::Yes;
        default:
            return TUpdatePasswordsAnswer::No; // also when the window was closed
        }
    });
}
