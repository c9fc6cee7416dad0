#pragma once

#include "platform/CdDevice.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

// What the CD controls show; the toolbar that carries them draws it.
struct TCdView {
    // Enabled buttons (and their "&Controls" entries).
    bool play = false, pause = false, stop = false, previous = false;
    bool rewind = false, fastForward = false, next = false, eject = true;
    bool playDown = false, pauseDown = false;
    bool displaysOn = false;
    QString track = QStringLiteral("00");
    QString time = QStringLiteral("00.00");
    QString caption = QStringLiteral("CD Player");   // the toolbar's caption
    QString hint;                                    // the time panel's hint
    // "&Tracks" entries: number and caption ("4: 04:05").
    QList<QPair<int, QString>> tracks;
    // "&Tracks", "Timer &Display", "Repeat &CD", "&Repeat Track".
    bool discMenus = false;
    bool repeatTrack = false, repeatCD = false;
};

// The audio-CD player: the disc's tracks, the current track and its times,
// track ends and repeat modes, seeking while a button is held, eject and the
// drive. It drives an ICdDevice and keeps a TCdView for the controls; its two
// timers (the tick and the seek timer) run on the thread that owns it.
class TCdPlayer : public QObject {
    Q_OBJECT
public:
    enum TState { csNotInitialised = 0, csPlaying = 1, csStopped = 2, csNoDisc = 3, csPaused = 4 };
    enum TRepeat { rmTrack = 1, rmDisc = 2, rmRepeatDisc = 3 };
    enum TDisplay { dmTrackElapsed = 0, dmTrackRemaining = 1, dmDiscElapsed = 2, dmDiscRemaining = 3 };

    // The device is not owned and must outlive the player.
    explicit TCdPlayer(ICdDevice *device, QObject *parent = nullptr);
    ~TCdPlayer() override;

    // Start playing whenever a disc is opened stopped ("/play").
    void SetPlayOnOpen(bool on) { m_playOnOpen = on; }

    void CDCreate();
    void CDOpen();
    void CDPlay();
    void CDPause();
    void CDStop();
    void CDNextTrack();
    void CDPreviousTrack();
    void CDSelectTrack(int track);
    void CDEject();
    void CDSeekStart(int direction);
    void CDSeekTick();
    void CDSeekStop();
    void CDTick();
    void CDSetDisplayMode(int mode);
    void CDToggleRepeatCD();
    void CDToggleRepeatTrack();
    void CDPointToDrive(const QString &drive);
    // The owner goes away: a playing disc stops (errors ignored).
    void CDShutdown();

    const TCdView &View() const { return m_view; }
    int State() const { return m_state; }
    int CurrentTrack() const { return m_currentTrack; }
    int TrackCount() const { return int(m_toc.tracks.size()); }
    qint64 DiscLength() const { return m_toc.length; }
    int DisplayMode() const { return m_displayMode; }
    int RepeatMode() const { return m_repeatMode; }
    QString Drive() const { return m_drive; }
    QStringList Drives() const;
    // The CD drives, then the machine's other drives.
    QStringList AllDrives() const;
    // Sets the drive without opening it (the stored drive before the first open).
    void SetDrive(const QString &drive) { m_drive = drive; }
    qint64 TrackEnd() const { return m_trackEnd; }
    // Track elapsed, track remaining, disc elapsed, disc remaining.
    qint64 Time(int mode) const;

    // The timers, for the controls and the tests.
    QTimer &Ticker() { return m_ticker; }
    QTimer &MoveTimer() { return m_moveTimer; }
    int SeekStep() const { return m_seekStep; }

signals:
    void ViewChanged();

private:
    int GetPlayerState();
    void PrepareNewDisc();
    void SetButtons(int state);
    void Disable();
    void ShowTime(qint64 seconds, int track);
    void ShowCurrentTime();
    void UpdateTimes(qint64 position);
    qint64 TrackStart(int track) const;
    qint64 EndOfTrack(int track) const;
    int NextTrackAfter(int track) const;
    int TrackAt(qint64 position) const;
    bool ValidTrack(int track) const { return track >= 1 && track <= TrackCount(); }
    void SeekTo(qint64 position);
    void Changed();
    bool TogglePause();
    bool NoDriveLeft();

    ICdDevice *m_device;
    TCdView m_view;
    TCdToc m_toc;
    QString m_drive;
    int m_state = csNotInitialised;
    int m_currentTrack = 1;
    qint64 m_trackEnd = 0;
    int m_trackEndOf = 0;     // the track whose end m_trackEnd is
    qint64 m_position = 0;
    int m_displayMode = dmTrackElapsed;
    int m_repeatMode = rmDisc;
    int m_seekStep = 0;
    int m_seekInterval = 300;
    bool m_playOnOpen = false;
    quint64 m_generation = 0;
    QTimer m_ticker;
    QTimer m_moveTimer;
};
