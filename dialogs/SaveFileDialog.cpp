/*
 * Asks where and as what to save a picture: a read-only folder tree, a list of picture types and a
 * file name. SetPath opens the first root and selects a starting folder, and the getters read the
 * choice back after Execute. accept keeps the window open until a folder is selected and the name
 * passes ValidFileName.
 */
#include "dialogs/SaveFileDialog.h"
#include "dialogs/DialogButtons.h"

#include "base/Exceptions.h"
#include "base/FileNames.h"
#include "dialogs/DialogProvider.h"
#include "pictures/SaveImageTypes.h"
#include "widgets/DirTreeView.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmSaveFile::TfrmSaveFile(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSaveFile"));
    setWindowTitle(QStringLiteral("Save Image As"));
    setModal(true);
    setSizeGripEnabled(true);

    lblDir = new QLabel(QStringLiteral("Select Directory:"), this);
    dtDir = new TDirTreeView(this);
    dtDir->setObjectName(QStringLiteral("dtDir"));
    // The tree is read-only because it is used only to pick a folder.
    dtDir->SetReadOnly(true);
    lblDir->setBuddy(dtDir);

    lblFileType = new QLabel(QStringLiteral("Save File As Type:"), this);
    cmbFileType = new QComboBox(this);
    cmbFileType->setObjectName(QStringLiteral("cmbFileType"));
    // Row i holds the caption of save type i, so FileType can return the combo index as the type.
    for (int i = 0; i < kSaveTypeCount; ++i)
        cmbFileType->addItem(SaveTypeCaption(i));
    cmbFileType->setCurrentIndex(kSaveTypeDefault);
    lblFileType->setBuddy(cmbFileType);

    lblFilename = new QLabel(QStringLiteral("Filename:"), this);
    txtFilename = new QLineEdit(this);
    txtFilename->setObjectName(QStringLiteral("txtFilename"));
    lblFilename->setBuddy(txtFilename);

    btnOK = DialogButton(this, QStringLiteral("OK"), QStringLiteral("btnOK"), true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOK, &QPushButton::clicked, this, &TfrmSaveFile::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *fields = new QGridLayout;
    fields->addWidget(lblFileType, 0, 0);
    fields->addWidget(cmbFileType, 0, 1);
    fields->addWidget(lblFilename, 1, 0);
    fields->addWidget(txtFilename, 1, 1);
    fields->setColumnStretch(1, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblDir);
    layout->addWidget(dtDir, 1);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    resize(380, 440);
}

TfrmSaveFile::~TfrmSaveFile() = default;

bool TfrmSaveFile::SetPath(const QString &path)
{
    // The first root is opened before any selection, so the user sees it opened even when no path
    // is given or the path fails.
    if (TQvTreeNode *first = dtDir->RootNode(0))
        dtDir->Open(first);
    // An empty path selects nothing and reports false.
    if (path.isEmpty())
        return false;
    try {
        dtDir->SelectPath(path);
    } catch (const Exception &) {
        // A folder that is gone: the user picks another.
        return false;
    }
    return true;
}

QString TfrmSaveFile::SelectedPath() const
{
    TQvTreeNode *node = dtDir->Selected();
    // No selection, or a node without an item, gives an empty path, which accept treats as no
    // folder chosen.
    return node && node->Item() ? node->Item()->GetPath() : QString();
}

QString TfrmSaveFile::FileName() const { return txtFilename->text(); }

void TfrmSaveFile::SetFileName(const QString &name) { txtFilename->setText(name); }

int TfrmSaveFile::FileType() const { return cmbFileType->currentIndex(); }

void TfrmSaveFile::SetFileType(int type)
{
    // An out-of-range type falls back to the default; for example, -1 or kSaveTypeCount selects
    // kSaveTypeDefault.
    cmbFileType->setCurrentIndex(type >= 0 && type < kSaveTypeCount ? type : kSaveTypeDefault);
}

bool TfrmSaveFile::Execute() { return ExecDialog(*this) == QDialog::Accepted; }

void TfrmSaveFile::accept()
{
    // The folder is checked before the name, so focus goes to the tree first when both are
    // missing.
    if (SelectedPath().isEmpty()) {
        dtDir->setFocus();
        return;
    }
    if (!ValidFileName(FileName())) {
        txtFilename->setFocus();
        return;
    }
    QDialog::accept();
}
