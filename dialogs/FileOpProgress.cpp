/*
 * Builds the progress window of a file operation (an animation, the from and to paths, a step bar
 * and a Cancel button) and keeps it in step with the operation's calls. Showing the window starts
 * the animation and disables the main window, which is the one given to SetMainWindow or else the
 * active window; hiding stops the animation, and destruction re-enables only a window this one
 * disabled itself. Cancel, Escape and a close request all just set the flag read by Cancelled()
 * and grey the button, so the window stays up until whoever runs the operation frees it.
 */
#include "dialogs/FileOpProgress.h"

#include "base/Formatting.h"
#include "dialogs/DialogProvider.h"
#include "dialogs/FileOpAnimation.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace {

constexpr int kPathWidth = 320;

// A QPointer reads as null once the window is destroyed, so DisableMainWindow then falls back to
// the active window instead of using a dangling pointer.
QPointer<QWidget> g_mainWindow;

} // namespace

void TFileOpProgress::SetMainWindow(QWidget *window) { g_mainWindow = window; }

QWidget *TFileOpProgress::MainWindow() { return g_mainWindow; }

TFileOpProgress::TFileOpProgress(TFileOpMode mode, QWidget *parent) : QDialog(parent), m_mode(mode)
{
    setObjectName(QStringLiteral("FileOpProgress"));
    setWindowTitle(QStringLiteral("Progress"));
    // No border icons: the operation ends the window, Cancel only asks it to.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint);

    aniFileOp = new TFileOpAnimation(this);
    lblFrom = new QLabel(QStringLiteral("From:"), this);
    lblFrom->setObjectName(QStringLiteral("lblFrom"));
    lblTo = new QLabel(QStringLiteral("To:"), this);
    lblTo->setObjectName(QStringLiteral("lblTo"));
    lblFromPath = new QLabel(this);
    lblFromPath->setObjectName(QStringLiteral("lblFromPath"));
    lblToPath = new QLabel(this);
    lblToPath->setObjectName(QStringLiteral("lblToPath"));
    // A fixed width gives SetPaths a known width to shorten the paths to, whatever the layout
    // does.
    for (QLabel *l : {lblFromPath, lblToPath}) {
        l->setTextFormat(Qt::PlainText);
        l->setFixedWidth(kPathWidth);
    }
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // A range of 0 to 0 shows a busy bar until SetMaximum sets a real range.
    ProgressBar1->setRange(0, 0);
    ProgressBar1->setTextVisible(false);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Enter must not cancel by accident; Escape and the button do.
    btnCancel->setAutoDefault(false);
    connect(btnCancel, &QPushButton::clicked, this, &TFileOpProgress::btnCancelClick);

    auto *paths = new QGridLayout;
    paths->addWidget(lblFrom, 0, 0);
    paths->addWidget(lblFromPath, 0, 1);
    paths->addWidget(lblTo, 1, 0);
    paths->addWidget(lblToPath, 1, 1);
    paths->setColumnStretch(1, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(ProgressBar1, 1);
    bottom->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(aniFileOp, 0, Qt::AlignHCenter);
    layout->addLayout(paths);
    layout->addLayout(bottom);
    // The window keeps the layout's size hint, so hiding the "To:" row shrinks it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    ApplyGeneralFont(this);
}

TFileOpProgress::~TFileOpProgress()
{
    // Re-enables the main window only if this window disabled it; if that window is already gone,
    // the QPointer is null and it is skipped.
    aniFileOp->Stop();
    if (m_disabledWindow)
        m_disabledWindow->setEnabled(true);
}

void TFileOpProgress::SetMode(TFileOpMode mode)
{
    m_mode = mode;
    // While the window is hidden the mode is only stored; showEvent starts the animation with it.
    if (isVisible())
        aniFileOp->Start(mode);
}

void TFileOpProgress::SetFromTitle(const QString &title) { lblFrom->setText(title); }

void TFileOpProgress::SetToVisible(bool visible)
{
    lblTo->setVisible(visible);
    lblToPath->setVisible(visible);
}

void TFileOpProgress::SetMaximum(int maximum)
{
    // A negative maximum is clamped to 0, which makes the bar busy again. With a maximum of 1 the
    // bar starts full (1 of 1); with 5 it starts at 0 and five StepIt calls fill it.
    ProgressBar1->setRange(0, std::max(maximum, 0));
    ProgressBar1->setValue(maximum == 1 ? 1 : 0);
}

void TFileOpProgress::SetPaths(const QString &from, const QString &to)
{
    // Both paths are measured with the from-label's font and each is shortened to its own label's
    // width.
    const QFontMetrics fm = lblFromPath->fontMetrics();
    const auto width = [&fm](const QString &s) { return fm.horizontalAdvance(s); };
    lblFromPath->setText(FitPathToWidth(from, width, lblFromPath->width()));
    lblToPath->setText(FitPathToWidth(to, width, lblToPath->width()));
    // repaint draws at once rather than queueing an update, so new paths show before control
    // returns to the event loop.
    if (isVisible())
        repaint();
}

void TFileOpProgress::StepIt()
{
    // Steps past the maximum do nothing; in busy mode the value 0 is never below the maximum 0, so
    // the bar stays busy.
    if (ProgressBar1->value() < ProgressBar1->maximum())
        ProgressBar1->setValue(ProgressBar1->value() + 1);
}

void TFileOpProgress::btnCancelClick()
{
    // Only records the request; the window stays open and the button cannot be pressed twice.
    m_cancelled = true;
    btnCancel->setEnabled(false);
}

void TFileOpProgress::reject() { btnCancelClick(); }

void TFileOpProgress::closeEvent(QCloseEvent *event)
{
    // Closing from the window manager means the same as Cancel.
    btnCancelClick();
    // Ignoring the close keeps the window up until the operation ends.
    event->ignore();
}

void TFileOpProgress::DisableMainWindow()
{
    // Disables at most once per window, so a second show does not replace the remembered window.
    if (m_disabledWindow)
        return;
    QWidget *main = g_mainWindow ? g_mainWindow.data() : QApplication::activeWindow();
    // Disabling an ancestor would also disable this dialog, so related windows and this window
    // itself are left alone.
    if (!main || main == this || isAncestorOf(main) || main->isAncestorOf(this))
        return;
    // The transient parent keeps this window above the main window, even when the main window
    // turns out to be disabled already.
    if (QWindow *handle = windowHandle(); handle && main->windowHandle())
        handle->setTransientParent(main->windowHandle());
    // A window someone else disabled is not ours to enable later.
    if (!main->isEnabled())
        return;
    main->setEnabled(false);
    // Remembered so that the destructor re-enables it.
    m_disabledWindow = main;
}

void TFileOpProgress::showEvent(QShowEvent *event)
{
    DisableMainWindow();
    aniFileOp->Start(m_mode);
    QDialog::showEvent(event);
}

void TFileOpProgress::hideEvent(QHideEvent *event)
{
    aniFileOp->Stop();
    QDialog::hideEvent(event);
}
