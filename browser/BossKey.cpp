/*
 * Hides the program's visible top-level windows when Ctrl+Space, or a plain Space if the
 * preference allows and no text is being edited, reaches the main window, and shows them again
 * from the tray icon or its Restore action. HideProgram and RestoreProgram share the hidden flag,
 * the list of hidden windows and whether the CD was paused; restoring may first ask for the
 * program password. Without a shown tray icon the windows are only minimized and nothing is marked
 * hidden.
 */
#include "browser/BossKey.h"

#include "base/Messages.h"
#include "browser/CommandGuards.h"
#include "browser/TrayIcon.h"
#include "dialogs/CheckPasswordDialog.h"
#include "services/AppPassword.h"
#include "services/CdPlayer.h"
#include "services/Preferences.h"
#include "widgets/DirTreeView.h"
#include "widgets/QvListView.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>

// The default needs a tray icon that exists and is shown.
std::function<bool(const TTrayIcon *)> TBossKey::TrayAvailable = [](const TTrayIcon *tray) {
    return tray && tray->Shown();
};

TBossKey::TBossKey(IBrowserContext &context) : QObject(context.Window()), m_ctx(context)
{
    m_tray = m_ctx.Window()->findChild<TTrayIcon *>();
    const TBrowserActions &a = m_ctx.Actions();
    TakeOverCommand(a.mnuTools_Boss);
    connect(a.mnuTools_Boss, &QAction::triggered, this, &TBossKey::HideProgram);
    connect(a.popTray_Restore, &QAction::triggered, this, [this] {
        Guarded("Restore Program", [this] { RestoreProgram(); });
    });
    if (m_tray)
        connect(m_tray, &TTrayIcon::Activated, this, [this] {
            if (m_hidden)
                Guarded("Restore Program", [this] { RestoreProgram(); });
        });
    // Application-wide, so a Space press reaches this filter before the focused widget of the
    // window sees it.
    qApp->installEventFilter(this);
}

TBossKey::~TBossKey()
{
    // Skipped when the application object no longer exists.
    if (qApp)
        qApp->removeEventFilter(this);
}

// True while a list or tree caption is being renamed or a text-taking widget has focus, so a plain
// Space types instead of hiding.
bool TBossKey::CaptionEdited() const
{
    if (m_ctx.List()->IsEditing() || m_ctx.Tree()->IsEditing())
        return true;
    // A text field of the window (the find box and the like) takes its spaces.
    QWidget *focus = QApplication::focusWidget();
    return qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus) ||
           qobject_cast<QPlainTextEdit *>(focus) || qobject_cast<QAbstractSpinBox *>(focus);
}

bool TBossKey::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || m_hidden)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != m_ctx.Window())
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Space || key->isAutoRepeat())
        return false;
    // The keypad flag is ignored; any other extra modifier, as in Ctrl+Shift+Space, makes neither
    // case match.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    const bool boss = mods == Qt::ControlModifier ||
                      (mods == Qt::NoModifier && Preferences().General->Option(gpBossKeySpaceBar) && !CaptionEdited());
    if (!boss)
        return false;
    HideProgram();
    // Returning true consumes the key so no widget receives it.
    return true;
}

void TBossKey::HideProgram()
{
    if (m_hidden)
        return;
    m_windows.clear();
    // Menus and minimized windows are left out, so a restore neither reopens a popup nor
    // un-minimizes a window.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && !qobject_cast<QMenu *>(w) && !w->isMinimized())
            m_windows << QPointer<QWidget>(w);
    // m_hidden stays false here, so no restore is pending and the next key press can act again.
    if (!TrayAvailable(m_tray)) {
        // Nothing could bring hidden windows back: the task bar does this.
        for (const QPointer<QWidget> &w : std::as_const(m_windows))
            w->showMinimized();
        m_windows.clear();
        return;
    }
    for (const QPointer<QWidget> &w : std::as_const(m_windows))
        w->hide();
    m_hidden = true;
    // Music would give the program away.
    if (TCdPlayer *cd = m_ctx.CdPlayer(); cd && cd->State() == TCdPlayer::csPlaying) {
        cd->CDPause();
        m_pausedCd = true;
    }
    if (m_tray)
        m_tray->SetTag(1);
}

bool TBossKey::RestoreProgram()
{
    if (!m_hidden)
        return true;
    if (Preferences().General->Option(gpUsePassword)) {
        const QString typed = TfrmCheckPassword::Ask();
        // A "-" from the dialog ends the restore with no message, and the windows stay hidden.
        if (typed == QLatin1String("-"))
            return false;
        if (!PasswordMatches(typed, Preferences().General->Password)) {
            ShowInfo(QStringLiteral("Incorrect password.\r\rGlimora stays hidden."));
            return false;
        }
    }
    m_hidden = false;
    if (m_tray)
        m_tray->SetTag(0);
    // Windows destroyed while hidden are skipped through their QPointer.
    for (const QPointer<QWidget> &w : std::as_const(m_windows))
        if (w)
            w->show();
    m_windows.clear();
    // Playback resumes only if HideProgram paused it and the player is still paused.
    if (TCdPlayer *cd = m_ctx.CdPlayer(); cd && m_pausedCd && cd->State() == TCdPlayer::csPaused)
        cd->CDPlay();
    m_pausedCd = false;
    m_ctx.Window()->raise();
    m_ctx.Window()->activateWindow();
    return true;
}
