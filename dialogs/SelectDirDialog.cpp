/*
 * Lets the user pick a folder from a read-only tree in a modal, resizable window. Selecting a node
 * enables OK only when the node has a path, and puts the shown form of that path in the title. The
 * OK and Cancel buttons are placed by hand inside a fixed-height panel and placed again from an
 * event filter whenever the panel resizes. SelectDirectoryFor runs the window for a line edit,
 * starting from the edit's text and writing the chosen folder back.
 */
#include "dialogs/SelectDirDialog.h"

#include "filesys/FileSystem.h"
#include "base/Exceptions.h"
#include "widgets/DirTreeView.h"
#include "dialogs/DialogProvider.h"

#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kDesignWidth = 347;
constexpr int kDesignHeight = 394;
constexpr int kMinimumSide = 200;
constexpr int kCancelRightGap = 3;
constexpr int kButtonGap = 5;
constexpr int kPanelHeight = 41;

const QString kCaption = QStringLiteral("Select Directory");

} // namespace

TfrmSelectDir::TfrmSelectDir(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSelectDir"));
    setWindowTitle(kCaption);
    setSizeGripEnabled(true);
    setModal(true);

    dtree = new TDirTreeView(this);
    dtree->setObjectName(QStringLiteral("dtree"));
    dtree->SetReadOnly(true);

    pnlSelectDir = new QWidget(this);
    pnlSelectDir->setObjectName(QStringLiteral("pnlSelectDir"));
    pnlSelectDir->setFixedHeight(kPanelHeight);
    btnOK = new QPushButton(QStringLiteral("OK"), pnlSelectDir);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    // OK starts disabled; dtreeChange enables it once a node with a path is selected.
    btnOK->setEnabled(false);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), pnlSelectDir);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The panel has no layout; this filter calls PlaceButtons on each of the panel's resizes.
    pnlSelectDir->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(dtree, 1);
    layout->addWidget(pnlSelectDir);

    connect(dtree, &TQvTreeView::changed, this, &TfrmSelectDir::dtreeChange);

    ApplyGeneralFont(this);
    setMinimumSize(kMinimumSide, kMinimumSide);
    resize(kDesignWidth, kDesignHeight);
}

TfrmSelectDir::~TfrmSelectDir() = default;

bool TfrmSelectDir::SetPath(const QString &path)
{
    // The first root is opened before any selection, so an empty or failed path still leaves the
    // top of the tree opened.
    if (TQvTreeNode *first = dtree->RootNode(0))
        dtree->Open(first);
    if (path.isEmpty())
        return false;
    try {
        dtree->SelectPath(path);
    } catch (const Exception &) {
        // A folder that is gone or not reachable: the user picks another.
        return false;
    }
    return true;
}

QString TfrmSelectDir::SelectedPath() const
{
    TQvTreeNode *node = dtree->Selected();
    return node && node->Item() ? node->Item()->GetPath() : QString();
}

bool TfrmSelectDir::Execute() { return ExecDialog(*this) == QDialog::Accepted; }

void TfrmSelectDir::dtreeChange(TQvTreeNode *node)
{
    // No node, or a node without an item, counts as no path: OK is disabled and the plain caption
    // returns.
    const QString path = node && node->Item() ? node->Item()->GetPath() : QString();
    btnOK->setEnabled(!path.isEmpty());
    if (path.isEmpty()) {
        setWindowTitle(kCaption);
        return;
    }
    TFileSystem *registry = TFileSystem::Instance();
    // The title shows the registry's display form of the path, or the raw path when there is no
    // registry.
    setWindowTitle(kCaption + QStringLiteral(" - ") + (registry ? registry->DisplayPath(path) : path));
}

bool TfrmSelectDir::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == pnlSelectDir && event->type() == QEvent::Resize)
        PlaceButtons();
    // The event is passed on, so the filter only observes the resize and never swallows it.
    return QDialog::eventFilter(watched, event);
}

void TfrmSelectDir::PlaceButtons()
{
    // Both buttons are at least 75 pixels wide, right-aligned and vertically centred. For example,
    // in a 347x41 panel with 75x23 buttons, Cancel starts at x 269 and OK at x 189, both at y 9.
    const QSize okSize = btnOK->sizeHint().expandedTo(QSize(75, 0));
    const QSize cancelSize = btnCancel->sizeHint().expandedTo(QSize(75, 0));
    const int top = (pnlSelectDir->height() - cancelSize.height()) / 2;
    const int cancelLeft = pnlSelectDir->width() - kCancelRightGap - cancelSize.width();
    btnCancel->setGeometry(cancelLeft, top, cancelSize.width(), cancelSize.height());
    btnOK->setGeometry(cancelLeft - kButtonGap - okSize.width(), top, okSize.width(), okSize.height());
}

bool SelectDirectoryFor(QLineEdit *field, QWidget *parent, const QString &whenEmpty)
{
    const QString typed = field->text();
    TFileSystem *registry = TFileSystem::Instance();
    QString start = QStringLiteral("/");
    // The field is empty and whenEmpty is given, so whenEmpty is the start; otherwise a typed path
    // is used only when the registry says it is a folder, and anything else starts at /.
    if (typed.isEmpty() && !whenEmpty.isEmpty())
        start = whenEmpty;
    else if (!typed.isEmpty() && registry && registry->IsFolder(typed))
        start = typed;
    TfrmSelectDir picker(parent);
    // A start the tree cannot reach is ignored, and the window opens anyway.
    picker.SetPath(start);
    if (!picker.Execute())
        return false;
    const QString chosen = picker.SelectedPath();
    // Cancel or an empty selection returns false and leaves the field untouched.
    if (chosen.isEmpty())
        return false;
    field->setText(chosen);
    return true;
}
