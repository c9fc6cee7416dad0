#include "dialogs/FavoriteFolderDialog.h"

#include "base/Messages.h"
#include "dialogs/DialogProvider.h"
#include "filesys/FileSystem.h"
#include "services/Help.h"
#include "widgets/DirTreeView.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmSelectFavoriteDirectory::TfrmSelectFavoriteDirectory(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSelectFavoriteDirectory"));
    setWindowTitle(QStringLiteral("Add Favorite Directory"));
    lblExplination = new QLabel;
    lblExplination->setWordWrap(true);
    txtName = new QLineEdit;
    txtName->setToolTip(QStringLiteral("Your 'nickname' for the directory"));
    txtName->installEventFilter(this);
    txtDirectory = new QLineEdit;
    txtDirectory->setToolTip(QStringLiteral("Directory path"));
    dtPath = new TDirTreeView(this);
    dtPath->SetReadOnly(true);
    btnOK = new QPushButton(QStringLiteral("OK"));
    btnOK->setDefault(true);
    btnOK->setEnabled(false);
    btnCancel = new QPushButton(QStringLiteral("Cancel"));
    btnHelp = new QPushButton(QStringLiteral("&Help"));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpTopic(HelpTopic::FavoriteFolder); });
    connect(txtDirectory, &QLineEdit::textChanged, this,
            [this](const QString &text) { btnOK->setEnabled(!text.isEmpty()); });
    connect(dtPath, &TDirTreeView::changed, this, &TfrmSelectFavoriteDirectory::TreeChanged);

    auto *form = new QFormLayout;
    auto *lblName = new QLabel(QStringLiteral("&Name"));
    lblName->setBuddy(txtName);
    auto *lblDir = new QLabel(QStringLiteral("&Directory"));
    lblDir->setBuddy(txtDirectory);
    form->addRow(lblName, txtName);
    form->addRow(lblDir, txtDirectory);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblExplination);
    layout->addLayout(form);
    layout->addWidget(dtPath, 1);
    layout->addLayout(buttons);
    ApplyGeneralFont(this);
    resize(420, 460);
    if (TQvTreeNode *first = dtPath->RootNode(0))
        dtPath->Open(first);
}

TfrmSelectFavoriteDirectory::~TfrmSelectFavoriteDirectory() = default;

void TfrmSelectFavoriteDirectory::SetDirectory(const QString &path)
{
    if (!path.isEmpty()) {
        try {
            dtPath->SelectPath(path);
        } catch (const std::exception &) {
            // A folder that is gone: the field keeps it, the user decides.
        }
    }
    txtDirectory->setText(path);
}

QString TfrmSelectFavoriteDirectory::TreePath() const
{
    TQvTreeNode *node = dtPath->Selected();
    return node && node->Item() ? node->Item()->GetPath() : QString();
}

void TfrmSelectFavoriteDirectory::TreeChanged(TQvTreeNode *node)
{
    const QString path = node && node->Item() ? node->Item()->GetPath() : QString();
    txtDirectory->setText(path);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (AutoName && slash >= 0 && slash + 1 < path.size())
        txtName->setText(path.mid(slash + 1));
}

bool TfrmSelectFavoriteDirectory::eventFilter(QObject *watched, QEvent *event)
{
    // Typing a name of one's own ends the naming from the tree.
    if (watched == txtName && event->type() == QEvent::KeyPress
        && !static_cast<QKeyEvent *>(event)->text().isEmpty())
        AutoName = false;
    return QDialog::eventFilter(watched, event);
}

void TfrmSelectFavoriteDirectory::accept()
{
    const QString name = txtName->text();
    if (m_checkNames && m_taken.contains(name)) {
        ShowInfo(QStringLiteral("A favorite with the name '") + name + QStringLiteral("' already exists.")
                 + QStringLiteral("\r\r") + QStringLiteral("Please choose another name."));
        return;
    }
    TFileSystem *registry = TFileSystem::Instance();
    const QString dir = txtDirectory->text();
    if (registry && registry->IsFolder(dir)) {
        QDialog::accept();
        return;
    }
    if (AskYesNo(QStringLiteral("This directory does not exist - create directory?")))
        QDialog::accept();
}
