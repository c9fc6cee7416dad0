/*
 * Builds the "Group Rename" window and turns a prefix, a start number and a digit count into a new
 * name for each given path. BuildPreview is the one place that computes names: it rebuilds the
 * old/new preview rows and the two parallel path lists, and each field change calls it again. OK
 * rebuilds once more, checks the prefix and every new name, then passes both lists to the rename
 * callback. The three fields are read from the settings before the change signals are connected,
 * and are written back in the destructor.
 */
#include "dialogs/GroupRenameDialog.h"
#include "dialogs/DialogButtons.h"

#include "base/FileNames.h"
#include "base/Messages.h"
#include "dialogs/DialogProvider.h"
#include "filesys/FileOperations.h"
#include "filesys/PathUtils.h"
#include "services/Help.h"
#include "services/Preferences.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kBrowserKey = QStringLiteral("Browser");
const QString kFormatValue = QStringLiteral("Group Rename Increment Format");
const QString kPrefixValue = QStringLiteral("Group Rename File Prefix");
const QString kStartValue = QStringLiteral("Group Rename Increment Value Start");
constexpr int kFormats = 5;
constexpr int kOldNameColumn = 200;

// Looks at each UTF-16 code unit; anything below 0x20, or DEL (0x7f), counts as a control
// character.
bool HasControlCharacter(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

} // namespace

TfrmGroupRename::TfrmGroupRename(const QStringList &paths, TRenameFn rename, QWidget *parent)
    : QDialog(parent), m_paths(paths), m_rename(std::move(rename))
{
    setObjectName(QStringLiteral("frmGroupRename"));
    setWindowTitle(QStringLiteral("Group Rename"));

    txtFilename = new QLineEdit(this);
    txtFilename->setObjectName(QStringLiteral("txtFilename"));
    seInc = new QSpinBox(this);
    seInc->setObjectName(QStringLiteral("seInc"));
    // A start value read from the settings that falls outside 1..1000000 is clamped by the spin
    // box.
    seInc->setRange(1, 1000000);

    rgIncrement = new QGroupBox(QStringLiteral("&Increment Formats"), this);
    rgIncrement->setObjectName(QStringLiteral("rgIncrement"));
    rgIncrementButtons = new QButtonGroup(rgIncrement);
    auto *formats = new QVBoxLayout(rgIncrement);
    // Button i shows zero-padded samples with i + 1 digits. For example, i = 2 gives "001, 002,
    // 003, 004". The button id equals i, which IncrementFormat returns.
    for (int i = 0; i < kFormats; ++i) {
        QStringList samples;
        for (int n = 1; n <= 4; ++n)
            samples << QStringLiteral("%1").arg(n, i + 1, 10, QLatin1Char('0'));
        auto *button = new QRadioButton(samples.join(QStringLiteral(", ")), rgIncrement);
        rgIncrementButtons->addButton(button, i);
        formats->addWidget(button);
    }

    lvFiles = new QTreeWidget(this);
    lvFiles->setObjectName(QStringLiteral("lvFiles"));
    lvFiles->setRootIsDecorated(false);
    lvFiles->setHeaderLabels({QStringLiteral("Old Name"), QStringLiteral("New Name")});
    lvFiles->header()->setStretchLastSection(true);
    lvFiles->setColumnWidth(0, kOldNameColumn);

    btnOK = DialogButton(this, QStringLiteral("OK"), QStringLiteral("btnOK"), true);
    btnCancel = DialogButton(this, QStringLiteral("Cancel"), QStringLiteral("btnCancel"), false);
    btnHelp = DialogButton(this, QStringLiteral("Help"), QStringLiteral("btnHelp"), false);

    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("&File prefix"), txtFilename);
    fields->addRow(QStringLiteral("&Start at"), seInc);
    auto *left = new QVBoxLayout;
    left->addLayout(fields);
    left->addWidget(rgIncrement);
    left->addStretch(1);
    auto *top = new QHBoxLayout;
    top->addLayout(left);
    top->addWidget(lvFiles, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
    resize(640, 360);

    // The last choices, before the change signals are connected.
    txtFilename->setText(ReadSettingString(kBrowserKey, kPrefixValue, QString()));
    seInc->setValue(ReadSettingInt(kBrowserKey, kStartValue, 1));
    SetIncrementFormat(ReadSettingInt(kBrowserKey, kFormatValue, 0));

    // Connected only after the stored values are in place, so filling the fields does not rebuild
    // the preview once per field.
    connect(txtFilename, &QLineEdit::textChanged, this, &TfrmGroupRename::BuildPreview);
    connect(seInc, &QSpinBox::valueChanged, this, &TfrmGroupRename::BuildPreview);
    connect(rgIncrementButtons, &QButtonGroup::idClicked, this, &TfrmGroupRename::BuildPreview);
    connect(btnOK, &QPushButton::clicked, this, &TfrmGroupRename::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpTopic(HelpTopic::GroupRename); });
    BuildPreview();
}

// Runs whatever button closed the window, so Cancel also keeps the last prefix, start and format.
TfrmGroupRename::~TfrmGroupRename()
{
    WriteSettingInt(kBrowserKey, kFormatValue, IncrementFormat());
    WriteSettingString(kBrowserKey, kPrefixValue, txtFilename->text());
    WriteSettingInt(kBrowserKey, kStartValue, seInc->value());
}

// checkedId() is -1 when no button is checked; that case falls back to format 0 (one digit).
int TfrmGroupRename::IncrementFormat() const { return qMax(0, rgIncrementButtons->checkedId()); }

void TfrmGroupRename::SetIncrementFormat(int index)
{
    // The index is clamped to 0..4, so a stored value of 9 selects the five-digit format.
    // setChecked does not emit idClicked, so the preview is rebuilt here by hand.
    if (QAbstractButton *button = rgIncrementButtons->button(qBound(0, index, kFormats - 1)))
        button->setChecked(true);
    BuildPreview();
}

QString TfrmGroupRename::NewName(const QString &oldName, const QString &prefix, int number, int digits)
{
    // arg() pads to at least `digits` and never truncates. For example, prefix "Trip", number 9,
    // digits 2 gives "Trip09" plus whatever FileExtension returns for the old name, and 1000 with
    // digits 2 gives "1000".
    return prefix + QStringLiteral("%1").arg(number, digits, 10, QLatin1Char('0')) +
           TFileOperations::FileExtension(oldName);
}

void TfrmGroupRename::BuildPreview()
{
    // Guards the call that SetIncrementFormat makes while the constructor runs.
    if (!lvFiles)
        return;
    // Updates stay off while the rows are rebuilt, so the list is not repainted once per row.
    lvFiles->setUpdatesEnabled(false);
    lvFiles->clear();
    m_oldPaths.clear();
    m_newPaths.clear();
    // Items are numbered in the order of m_paths. For example, a start of 5 gives the third path
    // the number 7.
    int n = seInc->value();
    const int digits = IncrementFormat() + 1;
    for (const QString &path : std::as_const(m_paths)) {
        const QString oldName = ExtractFileName(path);
        const QString newName = NewName(oldName, txtFilename->text(), n, digits);
        // Index k of m_oldPaths, m_newPaths and the tree rows always refers to the same item. The
        // new path keeps the old item's folder.
        m_oldPaths << path;
        m_newPaths << JoinPath(ExtractFileDir(path), newName);
        new QTreeWidgetItem(lvFiles, {oldName, newName});
        ++n;
    }
    lvFiles->setUpdatesEnabled(true);
}

bool TfrmGroupRename::PrefixAcceptable()
{
    const QString prefix = txtFilename->text();
    if (HasControlCharacter(prefix)) {
        ShowInfoSilent(QStringLiteral("A file name cannot contain control characters."));
        return false;
    }
    // The prefix is checked as a name of its own, so "/" or ".." cannot
    // reach another folder; an empty prefix is allowed.
    return prefix.isEmpty() || ValidFileName(prefix);
}

void TfrmGroupRename::btnOKClick()
{
    // Rebuilt first so the lists passed on match the fields exactly as they are now.
    BuildPreview();
    if (!PrefixAcceptable())
        return;
    for (const QString &path : std::as_const(m_newPaths))
        if (!ValidFileName(ExtractFileName(path)))
            return;
    // A missing callback is treated like a failed rename: the window stays open and shows the
    // message.
    if (m_rename && m_rename(m_oldPaths, m_newPaths)) {
        accept();
        return;
    }
    ShowInfo(QStringLiteral("The group rename was not successfull."));
}

void TfrmGroupRename::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Column 0 is reset to 200 pixels after every resize, so only the stretched New Name column
    // takes up the change in width.
    lvFiles->setColumnWidth(0, kOldNameColumn);
}

bool TfrmGroupRename::Execute(const QStringList &paths, TRenameFn rename, QWidget *parent)
{
    TfrmGroupRename dialog(paths, std::move(rename), parent);
    ApplyGeneralFont(&dialog);
    return ExecDialog(dialog) == QDialog::Accepted;
}
