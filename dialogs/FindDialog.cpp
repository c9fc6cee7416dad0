/*
 * Builds the find window (an icon, a label, a text field and OK/Cancel) and offers Ask as a
 * one-call modal question. The button box's accepted and rejected signals close the window through
 * accept and reject, and Ask reads the field only when the result is Accepted.
 */
#include "dialogs/FindDialog.h"

#include "dialogs/DialogProvider.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TfrmFind::TfrmFind(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmFind"));
    setWindowTitle(QStringLiteral("Find Image"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::CustomizeWindowHint);

    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("imgFind"));
    // Uses the theme's "edit-find" icon, or a standard style icon when the theme has none, at 32
    // by 32 pixels.
    picture->setPixmap(QIcon::fromTheme(QStringLiteral("edit-find"), style()->standardIcon(QStyle::SP_FileDialogContentsView))
                           .pixmap(32, 32));
    lblFind = new QLabel(QStringLiteral("Image Name to Find:"), this);
    lblFind->setObjectName(QStringLiteral("lblFind"));
    txtFind = new QLineEdit(this);
    txtFind->setObjectName(QStringLiteral("txtFind"));
    txtFind->setMinimumWidth(260);
    // The buddy lets a shortcut in the label's text, if it has one, move focus to the field.
    lblFind->setBuddy(txtFind);

    auto *buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    // As the default button, OK is what Enter presses.
    btnOK->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *fields = new QVBoxLayout;
    fields->addWidget(lblFind);
    fields->addWidget(txtFind);
    auto *top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addLayout(fields, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Focus is set here, so typing goes straight into the field once the window shows.
    txtFind->setFocus();
}

bool TfrmFind::Ask(QWidget *parent, const QString &caption, const QString &label, QString &text)
{
    // The dialog lives on the stack and is gone when Ask returns.
    TfrmFind dlg(parent);
    if (!caption.isEmpty())
        dlg.setWindowTitle(caption);
    if (!label.isEmpty())
        dlg.lblFind->setText(label);
    // Cancel, Escape and closing all end up here and return false without touching text.
    if (ExecDialog(dlg) != QDialog::Accepted)
        return false;
    text = dlg.txtFind->text();
    return true;
}
