/*
 * Provides the keyword check list shared by the keyword dialogs, the layout they all use, and the
 * group assign window. Row i of the list stands for keyword bit i, and rows from
 * TKeywordSet::kCount on are ignored. The group window starts each row from the keywords of the
 * given items (checked, unchecked, or partly checked where they differ), and Execute writes the
 * checked set to each item that has meta only after OK.
 */
#include "dialogs/GroupKeywordDialog.h"
#include "dialogs/DialogButtons.h"

#include "pictures/Keywords.h"
#include "services/ErrorLog.h"
#include "services/Help.h"
#include "dialogs/DialogProvider.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <exception>

namespace {

// The width is fixed; 360 is the starting height, and the user may shrink the window to 100.
constexpr int kDialogWidth = 347;
constexpr int kDialogMinHeight = 100;
constexpr int kDialogHeight = 360;

} // namespace

// ------------------------------------------------------------------ check list

TKeywordCheckList::TKeywordCheckList(QWidget *parent) : QListWidget(parent)
{
    setObjectName(QStringLiteral("cklstKeywords"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Uniform sizes let the view skip measuring each row.
    setUniformItemSizes(true);
}

void TKeywordCheckList::SetNames(const QStringList &names)
{
    // Replaces any earlier rows, so calling this again does not add duplicates.
    clear();
    for (const QString &name : names) {
        auto *row = new QListWidgetItem(name, this);
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        row->setCheckState(Qt::Unchecked);
    }
}

TKeywordSet TKeywordCheckList::CheckedSet() const
{
    TKeywordSet set;
    // Stops at the shorter of the list and kCount. Only fully Checked rows are added;
    // PartiallyChecked and Unchecked rows are left out.
    for (int i = 0; i < count() && i < TKeywordSet::kCount; ++i)
        if (item(i)->checkState() == Qt::Checked)
            set.Set(i);
    return set;
}

void TKeywordCheckList::mousePressEvent(QMouseEvent *event)
{
    // Remembers the row under a left press and its state before the base class handles the press;
    // any other button forgets it.
    m_pressed = event->button() == Qt::LeftButton ? itemAt(event->position().toPoint()) : nullptr;
    if (m_pressed)
        m_pressedState = m_pressed->checkState();
    QListWidget::mousePressEvent(event);
}

void TKeywordCheckList::mouseReleaseEvent(QMouseEvent *event)
{
    // Taken and cleared first, so a release without a matching press does nothing. Example: an
    // Unchecked row pressed and released on its text is still Unchecked after the base class and
    // becomes Checked below; a click on the box has already changed the state and is left as it
    // is.
    QListWidgetItem *pressed = m_pressed;
    m_pressed = nullptr;
    // The base class runs first, so a click on the box has already changed the state by the time
    // of the check below.
    QListWidget::mouseReleaseEvent(event);
    // The box toggles itself; a click anywhere else on the row toggles it the same way.
    if (pressed && event->button() == Qt::LeftButton && itemAt(event->position().toPoint()) == pressed &&
        pressed->checkState() == m_pressedState)
        pressed->setCheckState(m_pressedState == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void SetUpKeywordDialog(QDialog &dialog, TKeywordCheckList *list, const QList<QPushButton *> &buttons)
{
    // A title bar only, without a close button.
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto *row = new QHBoxLayout;
    // The stretch pushes the buttons to the right.
    row->addStretch(1);
    for (QPushButton *b : buttons)
        row->addWidget(b);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(list, 1);
    layout->addLayout(row);

    ApplyGeneralFont(&dialog);
    dialog.setFixedWidth(kDialogWidth);
    dialog.setMinimumHeight(kDialogMinHeight);
    dialog.resize(kDialogWidth, kDialogHeight);
    // Centres by the nominal 347 by 360 size rather than the actual size; with an area of 1920 by
    // 1040 at the origin the window goes to (786, 339). Without a primary screen the window keeps
    // its place.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        dialog.move(area.center() - QPoint(kDialogWidth / 2, kDialogHeight / 2));
    }
}

// ------------------------------------------------------------------ group assign

TfrmGroupKeywordAssign::TfrmGroupKeywordAssign(const QList<TIntf<IFSItem>> &items, QWidget *parent)
    : QDialog(parent), m_items(items)
{
    setObjectName(QStringLiteral("frmGroupKeywordAssign"));
    setWindowTitle(QStringLiteral("Group Keyword Assign"));
    cklstKeywords = new TKeywordCheckList(this);
    btnOK = DialogButton(this, QStringLiteral("OK"), QStringLiteral("btnOK"), true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnHelp = DialogButton(this, QStringLiteral("Help"), QStringLiteral("btnHelp"), false);
    btnCancel->setAutoDefault(false);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, &TfrmGroupKeywordAssign::btnHelpClick);
    SetUpKeywordDialog(*this, cklstKeywords, {btnOK, btnCancel, btnHelp});

    cklstKeywords->SetNames(ReadKeywordsFile());
    // The first item that has meta sets each row; after that, an item that disagrees with a fully
    // checked or unchecked row makes it PartiallyChecked, and a partial row stays so. Example:
    // keyword 2 on items A and B but not C gives Checked, then Checked, then PartiallyChecked.
    bool first = true;
    for (const TIntf<IFSItem> &item : m_items) {
        TIntf<IQvMeta> meta = item ? item->GetMeta() : TIntf<IQvMeta>();
        // Null items and items without meta are skipped and do not clear first.
        if (!meta)
            continue;
        const TKeywordSet has = meta->GetKeywords();
        for (int i = 0; i < cklstKeywords->count() && i < TKeywordSet::kCount; ++i) {
            QListWidgetItem *row = cklstKeywords->item(i);
            const bool on = has.Has(i);
            if (first)
                row->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            else if ((row->checkState() == Qt::Unchecked && on) || (row->checkState() == Qt::Checked && !on))
                row->setCheckState(Qt::PartiallyChecked);
        }
        first = false;
    }
}

void TfrmGroupKeywordAssign::ApplyKeywords()
{
    // One set, read once, is written to every item.
    const TKeywordSet keywords = CheckedKeywords();
    std::exception_ptr firstError;
    for (const TIntf<IFSItem> &item : m_items) {
        TIntf<IQvMeta> meta = item ? item->GetMeta() : TIntf<IQvMeta>();
        if (!meta)
            continue;
        // One picture that cannot be saved does not keep the others unchanged.
        try {
            // Each item keeps its own description; only the keywords come from the window.
            meta->SetInfo(keywords, meta->GetDescription(), QString(), QString());
        } catch (...) {
            // A failure is stored and the loop goes on, and only the first error is kept for the
            // report.
            if (!firstError)
                firstError = std::current_exception();
        }
    }
    if (firstError) {
        // Rethrowing brings back the error's type: a std::exception is reported with its message,
        // and anything else as "Unknown error".
        try {
            std::rethrow_exception(firstError);
        } catch (const std::exception &e) {
            ReportException(QStringLiteral("Group Keyword Assign"), e);
        } catch (...) {
            ReportError(QStringLiteral("Group Keyword Assign"), QStringLiteral("Unknown error"),
                        QStringLiteral("Exception"));
        }
    }
}

bool TfrmGroupKeywordAssign::Execute(const QList<TIntf<IFSItem>> &items, QWidget *parent)
{
    TfrmGroupKeywordAssign dialog(items, parent);
    // Items change only on OK, and the result is true even when some failed to save, since those
    // errors are reported inside ApplyKeywords.
    if (ExecDialog(dialog) != QDialog::Accepted)
        return false;
    dialog.ApplyKeywords();
    return true;
}

void TfrmGroupKeywordAssign::btnHelpClick() { ShowHelpTopic(HelpTopic::GroupKeywordAssign); }
