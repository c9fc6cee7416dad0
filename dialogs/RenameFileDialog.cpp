/*
 * Asks the user for a new file name in a small, fixed-size modal window. SetFileName seeds the
 * field with the old name and selects it. The overridden accept refuses any name that
 * ValidFileName rejects and returns focus to the field. Execute reports whether OK closed the
 * window, and FileName then gives the typed text.
 */
#include "dialogs/RenameFileDialog.h"

#include "base/FileNames.h"
#include "dialogs/DialogProvider.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Longest name a Linux file system takes, in characters as typed.
constexpr int kMaxNameLength = 255;
constexpr int kIconSize = 32;

} // namespace

TfrmRenameFile::TfrmRenameFile(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmRenameFile"));
    setWindowTitle(QStringLiteral("Rename File"));
    // The window has a fixed size and only a close button in its title bar. The size constraint
    // below also keeps the layout from resizing it.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint
                   | Qt::WindowCloseButtonHint);
    setModal(true);

    imgRename = new QLabel(this);
    imgRename->setObjectName(QStringLiteral("imgRename"));
    // The theme's rename icon is used when present, otherwise the style's file icon.
    const QIcon icon = QIcon::fromTheme(QStringLiteral("edit-rename"), style()->standardIcon(QStyle::SP_FileIcon));
    imgRename->setPixmap(icon.pixmap(kIconSize, kIconSize));

    lblRename = new QLabel(QStringLiteral("Rename File"), this);
    lblRename->setObjectName(QStringLiteral("lblRename"));
    txtRename = new QLineEdit(this);
    txtRename->setObjectName(QStringLiteral("txtRename"));
    // Typing stops at the limit, so a longer name never reaches ValidFileName.
    txtRename->setMaxLength(kMaxNameLength);
    txtRename->setMinimumWidth(280);
    lblRename->setBuddy(txtRename);

    auto *buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // The button box's accepted signal goes through the overridden accept, so the name check runs
    // for OK and for Enter on the default button.
    connect(buttons, &QDialogButtonBox::accepted, this, &TfrmRenameFile::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *grid = new QGridLayout;
    grid->addWidget(imgRename, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(lblRename, 0, 1);
    grid->addWidget(txtRename, 1, 1);
    grid->setColumnStretch(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    ApplyGeneralFont(this);
}

TfrmRenameFile::~TfrmRenameFile() = default;

void TfrmRenameFile::SetFileName(const QString &name)
{
    txtRename->setText(name);
    // With all the text selected, the first keystroke replaces the old name.
    txtRename->selectAll();
    txtRename->setFocus();
}

QString TfrmRenameFile::FileName() const { return txtRename->text(); }

void TfrmRenameFile::accept()
{
    // The name becomes part of a path: the check tells the user what is wrong.
    if (!ValidFileName(txtRename->text())) {
        txtRename->setFocus();
        return;
    }
    QDialog::accept();
}

bool TfrmRenameFile::Execute() { return ExecDialog(*this) == QDialog::Accepted; }
