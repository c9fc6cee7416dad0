#pragma once

#include "browser/BrowserContext.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class TTrayIcon;

// The boss key: F12, Ctrl+Space, and Space alone with "Boss Key Space Bar"
// (never while a caption is edited) hide every window of the program at
// once; the tray icon's "&Restore" (or a click on it) asks for the program
// password when "Use Password" is set and shows them again. Without a
// notification area the windows are minimised instead, so the task bar
// still brings them back.
class TBossKey : public QObject {
    Q_OBJECT
public:
    explicit TBossKey(IBrowserContext &context);
    ~TBossKey() override;

    void HideProgram();
    // True when the windows are shown again; a wrong password keeps them
    // hidden and says so, a cancel keeps them hidden quietly.
    bool RestoreProgram();
    bool Hidden() const { return m_hidden; }

    // Whether a notification area shows the tray icon; tests replace it.
    static std::function<bool(const TTrayIcon *)> TrayAvailable;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool CaptionEdited() const;

    IBrowserContext &m_ctx;
    TTrayIcon *m_tray = nullptr;
    bool m_hidden = false;
    bool m_pausedCd = false;   // the boss key paused a playing disc
    QList<QPointer<QWidget>> m_windows;
};
