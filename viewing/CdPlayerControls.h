#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QToolBar;
class QWidget;
class TCdPlayer;

// The widgets that show a CD player: the two displays with their panel, the
// eight buttons and the player's pop-up menu (items named "popCD_…").
struct TCdControlSet {
    QWidget *timePanel = nullptr;
    QLabel *track = nullptr;
    QLabel *time = nullptr;
    // Play, Pause, Stop, Previous Track, Rewind, Fast Forward, Next Track, Eject.
    QList<QAction *> buttons;
    QMenu *popup = nullptr;
};

// Adds a time panel and the eight buttons to `bar` and returns them.
TCdControlSet AddCdControls(QToolBar *bar);

// Binds a set of CD controls to the player: the buttons and menu entries run
// its operations, and every change of the player is drawn on the controls and
// as the caption of the bars that carry them. Fast Forward and Rewind seek
// while held; Next Track repeats every 500 ms while held.
class TCdPlayerControls : public QObject {
    Q_OBJECT
public:
    enum TButton { btnPlay, btnPause, btnStop, btnPrevious, btnRewind, btnFastForward, btnNext, btnEject };

    TCdPlayerControls(TCdPlayer *player, const TCdControlSet &controls, QObject *parent = nullptr);

    // A bar that shows the buttons: its caption follows the player, and its
    // Fast Forward, Rewind and Next Track buttons get their held behaviour.
    void AttachBar(QToolBar *bar);
    void DetachBar(QToolBar *bar);

    // The timer display chosen from the menu (for storing it).
    void SetOnDisplayModeChosen(std::function<void(int)> fn) { m_onDisplayMode = std::move(fn); }
    void SetOnDriveChosen(std::function<void(const QString &)> fn) { m_onDrive = std::move(fn); }

    // Draws the player's view now.
    void Refresh();

private:
    void Wire();
    void WireMenu();
    void FillTracks();
    void FillDrives(QMenu *menu);
    QAction *MenuAction(const QString &name) const;
    QMenu *SubMenu(const QString &name) const;

    TCdPlayer *m_player;
    TCdControlSet m_set;
    QList<QPointer<QToolBar>> m_bars;
    QList<QPair<int, QString>> m_shownTracks;
    QList<QAction *> m_driveActions;
    std::function<void(int)> m_onDisplayMode;
    std::function<void(const QString &)> m_onDrive;
};
