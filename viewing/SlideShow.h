#pragma once

#include "viewing/SlideShowLoader.h"
#include "viewing/SlideShowPlayList.h"
#include "viewing/SlideShowRules.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <bitset>
#include <memory>
#include <vector>

class ISlideShowHost;

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QSlider;
class QTimer;
class QToolBar;
class QToolButton;
class TQvImage;
class TQvPreview;
class TSlideShowPreferences;
class TfrmSlideShowProgress;

// The full-screen picture show: one to nine panes, a timer, one picture
// prefetched through the loader, and the same window paused on one picture
// as the viewer. One window at a time; it frees itself when closed.
class TfrmSlideShow : public QMainWindow {
    Q_OBJECT
public:
    enum TPlayState { psNotStarted = 0, psPaused = 1, psStep = 2, psPlaying = 3 };

    // Makes the window (one-pane layout, empty lists, shuffled or not as set 0
    // says now) and makes it the program's show. `loader` none: the task form.
    static TfrmSlideShow *Create(ISlideShowHost *host, std::unique_ptr<ISlideShowLoader> loader = nullptr,
                                 QWidget *parent = nullptr);
    // The open show, or none.
    static TfrmSlideShow *Instance();
    ~TfrmSlideShow() override;

    // Entry points of the openers.
    void ApplySettings(int setIndex);
    int SettingsIndex() const { return m_setIndex; }
    void ClearList();
    void AddPath(const QString &path);
    // Adds the pictures of a folder, then, when recursive, of each sub-folder
    // in order. With a progress window each folder shows there and pending
    // events run; a cancel there stops the search (false). Any error ends the
    // search quietly.
    bool AddFolder(const QString &path, bool recursive, TfrmSlideShowProgress *progress = nullptr);
    // The order of the play list, whatever the settings say (a single picture
    // opened from the browser is never shuffled).
    void SetShuffled(bool on) { m_list.SetShuffled(on); }
    // One pane for this window only; the settings keep their layout.
    void UseOnePane() { ApplyLayout(0); }
    // Raises "<path> is not a member of play list." for a path not listed.
    void SetStartPath(const QString &path);
    void SetStartedFromOutside(bool on) { m_startedFromOutside = on; }
    void SetOpenAsViewer(bool on) { m_openAsViewer = on; }
    void SetStartPositionPreset(bool on) { m_startPositionPreset = on; }
    // Shows "Exit Application" (a start from the command line).
    void SetExitApplicationVisible(bool on);
    // Empties the panes and fills them again (after a preferences change).
    void Refill();

    // State, for the boss key and the tests.
    const TSlideShowPlayList &List() const { return m_list; }
    int PlayState() const { return m_playState; }
    bool IsPaused() const { return m_playState != psPlaying; }
    int Layout() const { return m_layout; }
    int ActivePane() const { return m_activePane; }
    bool PaneLocked(int pane) const { return pane >= 0 && pane < 16 && m_locked.test(size_t(pane)); }
    bool AllPanesLocked() const;
    int ShownIndex() const { return m_shownIndex; }
    QString ShownPath() const { return m_shownPath; }
    bool Filling() const { return m_fillRemaining >= 0; }
    TQvPreview *Pane(int pane) const { return m_panes[size_t(pane)]; }
    QString StatusText(int panel) const;
    QSize CanvasSize() const;
    QTimer *Timer() const { return Timer1; }
    QSlider *DelayControl() const { return tbDelay; }
    QLabel *DelayText() const { return lblDelay; }
    QMenu *PopupMenu() const { return popSlideShow; }
    QToolBar *MainToolbar() const { return tbMain; }
    // How large the next picture is read: a grid pane's need, or whole.
    TImageWant Want() const;
    // Panes whose picture is waiting to be read again larger.
    int ReloadsWaiting() const { return int(m_reloads.size()) + (m_reloadPane >= 0 ? 1 : 0); }
    // The CD controls lent by the host's player; null without one.
    QToolBar *CdToolbar() const { return tbCD; }
    // Timer ticks so far, and those at which the next picture was not there yet.
    int Ticks() const { return m_ticks; }
    int LateTicks() const { return m_lateTicks; }

    // The commands.
    void Pause();
    void Resume();
    void TogglePause();
    void NextImage();
    void PreviousImage();
    void FirstImage();
    void LastImage();
    void DeleteImage();
    void SetLayout(int layout);
    void ToggleLock(int pane);
    void LockAllPanes();
    void ExitApplication();
    void SetDisplayStyle(int style);
    void SetQuality(int quality);
    void ShowTransient(const QString &text);
    // What the boss key does: hiding pauses a playing show, showing resumes it.
    void BossHide();
    void BossRestore();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TfrmSlideShow(ISlideShowHost *host, std::unique_ptr<ISlideShowLoader> loader, QWidget *parent);
    TSlideShowPreferences &Set() const;

    void BuildActions();
    void BuildMenus();
    void BuildToolbar();
    void FirstShow();
    void ApplyOptions();
    void LayoutPanes();
    void ApplyLayout(int layout);
    void SetActivePane(int pane);
    void MoveToNextPane();

    void RequestNextImage();
    void Issue(const QString &path);
    void IssueOrQueue(const QString &path);
    void CheckSizes(bool panesToo);
    void NextReload();
    void Arrived(const QString &path, std::unique_ptr<TQvImage> image);
    void DisplayImage();
    void Discard();
    void SkipToNext();
    void GoToIndex(int index);
    void Reverse(bool backwards);

    void StartFill(bool refillAll);
    void ContinueFill();
    void FinishFill();

    void TimerFired();
    void DelayMoved(int position);
    void SetStatus(int panel, const QString &text);
    void SetOption(int bit, bool on);
    void SetAutoHideShown(bool shown);
    void PaneMouse(int pane, QEvent *event);
    void ApplyCursor();
    void BuildCdBar();

    ISlideShowHost *m_host;
    std::unique_ptr<ISlideShowLoader> m_loader;
    int m_setIndex = 0;
    TSlideShowPlayList m_list;

    QWidget *pnlCanvas = nullptr;
    std::array<TQvPreview *, kSlideShowPanes> m_panes{};
    QTimer *Timer1 = nullptr;
    QTimer *tmrStatus = nullptr;
    QToolBar *tbMain = nullptr;
    QToolBar *tbCD = nullptr;
    QSlider *tbDelay = nullptr;
    QLabel *lblDelay = nullptr;
    std::array<QLabel *, 3> m_status{};
    QMenu *popSlideShow = nullptr;
    QMenu *mnuLayout = nullptr;
    QToolButton *btnLayout = nullptr;

    // Actions.
    QAction *btnExitApp = nullptr;
    QAction *actPause = nullptr;
    QAction *actFirst = nullptr, *actPrevious = nullptr, *actNext = nullptr, *actLast = nullptr;
    QAction *actDelete = nullptr;
    QAction *actShowMenu = nullptr, *actShowCD = nullptr, *actShowStatus = nullptr, *actShowToolbar = nullptr;
    QAction *actTextLabels = nullptr, *actAutoHide = nullptr, *actShowPointer = nullptr;
    QAction *actLockAll = nullptr, *actPaneLocked = nullptr, *actPreferences = nullptr, *actExitToBrowser = nullptr;
    std::array<QAction *, kSlideShowLayouts> actLayout{};
    std::array<QAction *, 5> actStyle{};
    std::array<QAction *, 3> actQuality{};

    // Show state.
    std::unique_ptr<TQvImage> m_nextImage;
    QString m_nextPath;
    bool m_loading = false;       // a request is outstanding
    bool m_loadWanted = false;    // … and its picture is to be shown
    QString m_requested;          // … for this path
    TImageWant m_requestedWant;   // … at this size
    QString m_queued;             // to ask for once the unwanted one is back
    bool m_hasQueued = false;
    std::vector<int> m_reloads;   // panes to read again at the size now needed
    int m_reloadPane = -1;        // the pane whose picture is in flight again
    bool m_sizeCheckPosted = false;
    bool m_waitingForImage = false;
    int m_playState = psNotStarted;
    int m_layout = 0;
    int m_activePane = 0;
    std::bitset<16> m_locked;
    int m_shownIndex = -1;
    QString m_shownPath;
    QString m_startPath;
    bool m_startedFromOutside = false;
    bool m_openAsViewer = false;
    bool m_startPositionPreset = false;
    bool m_closing = false;
    bool m_exiting = false;
    bool m_layoutChanging = false;
    bool m_resumeAfterBoss = false;
    bool m_shownOnce = false;
    bool m_started = false;
    int m_fillRemaining = -1;     // pictures the fill still waits for; -1 when not filling
    bool m_fillRefillAll = false;
    int m_panStep = 0;
    int m_lastArrow = 0;
    QPoint m_panPoint;
    bool m_panning = false;
    int m_ticks = 0;
    int m_lateTicks = 0;
};
