#include "dialogs/FORenameDialog.h"

#include "base/FileNames.h"
#include "dialogs/DialogProvider.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

TfrmFORename::TfrmFORename(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmFORename"));
    setWindowTitle(QStringLiteral("Rename File"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setModal(true);

    lblOriginalName = new QLabel(QStringLiteral("Original Name"), this);
    lblOriginalName->setObjectName(QStringLiteral("lblOriginalName"));
    lblCurrentName = new QLabel(this);
    lblCurrentName->setObjectName(QStringLiteral("lblCurrentName"));
    lblCurrentName->setTextFormat(Qt::PlainText);
    QFont bold = lblCurrentName->font();
    bold.setBold(true);
    lblCurrentName->setFont(bold);
    lblRenameTo = new QLabel(QStringLiteral("Rename file being transferred to:"), this);
    lblRenameTo->setObjectName(QStringLiteral("lblRenameTo"));
    edtNewName = new QLineEdit(this);
    edtNewName->setObjectName(QStringLiteral("edtNewName"));
    edtNewName->setMaxLength(260);
    edtNewName->setMinimumWidth(300);
    lblRenameTo->setBuddy(edtNewName);

    auto *buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnOK->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &TfrmFORename::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(edtNewName, &QLineEdit::textChanged, this, &TfrmFORename::edtNewNameChange);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblOriginalName);
    layout->addWidget(lblCurrentName);
    layout->addSpacing(6);
    layout->addWidget(lblRenameTo);
    layout->addWidget(edtNewName);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    ApplyGeneralFont(this);
}

TfrmFORename::~TfrmFORename() = default;

void TfrmFORename::SetTarget(IFSItem *folder, const QString &currentName)
{
    m_folder = TIntf<IFSItem>(folder);
    lblCurrentName->setText(currentName);
    edtNewName->setText(currentName);
    // setText does not signal when the text is unchanged; check anyway.
    edtNewNameChange(edtNewName->text());
    edtNewName->selectAll();
}

QString TfrmFORename::NewName() const { return edtNewName->text(); }

bool TfrmFORename::NameIsFree(const QString &name)
{
    // The name becomes part of a path, so "." and ".." are refused with the
    // characters no file name may hold.
    if (!IsValidFileName(name))
        return false;
    return !m_folder || !m_folder->FindChild(name);
}

void TfrmFORename::edtNewNameChange(const QString &text)
{
    if (m_error)
        return;
    try {
        btnOK->setEnabled(NameIsFree(text));
    } catch (...) {
        // Nothing may be thrown through Qt's event handling; Execute() passes it on.
        m_error = std::current_exception();
        btnOK->setEnabled(false);
        done(QDialog::Rejected);
    }
}

void TfrmFORename::accept()
{
    if (m_error)
        return;
    bool free = false;
    try {
        // Something may have taken the name since it was typed.
        free = NameIsFree(edtNewName->text());
    } catch (...) {
        m_error = std::current_exception();
        done(QDialog::Rejected);
        return;
    }
    btnOK->setEnabled(free);
    if (free)
        QDialog::accept();
}

bool TfrmFORename::Execute()
{
    if (m_error)
        std::rethrow_exception(std::exchange(m_error, nullptr));
    const int result = ExecDialog(*this);
    if (m_error)
        std::rethrow_exception(std::exchange(m_error, nullptr));
    return result == QDialog::Accepted;
}
