#include "services/CdPlayer.h"

#include "base/Exceptions.h"
#include "base/Messages.h"
#include "services/ErrorLog.h"
#include "services/ErrorReport.h"

#include <algorithm>

namespace {

constexpr int kPlayingTick = 200;
constexpr int kIdleTick = 1000;
constexpr qint64 kLastTrackMargin = 300;
constexpr qint64 kRestartWindow = 5000;
constexpr int kMaxTracks = 99;

// n "0" characters whose right end is overwritten by the number's digits.
QString Zero(qint64 value, int n) { return QString::number(value).rightJustified(n, QLatin1Char('0')); }

const char *const kDisplayNames[] = {"Track Elapsed", "Track Remaining", "CD Elapsed", "CD Remaining"};

void Check(bool ok, const QString &error)
{
    if (!ok)
        throw Exception(error.isEmpty() ? QStringLiteral("The CD device failed.") : error);
}

// Runs `fn`; what escapes goes to the error report under `context`.
template <typename F>
void Guard(const char *context, F &&fn)
{
    try {
        fn();
    } catch (const std::exception &e) {
        ReportException(QString::fromLatin1(context), e);
    }
}

// A damaged table of contents is cut to the tracks that lie on the disc.
TCdToc Checked(const TCdToc &in)
{
    TCdToc out;
    out.length = std::max<qint64>(0, in.length);
    for (const TCdTrack &t : in.tracks) {
        if (out.tracks.size() >= kMaxTracks || t.start < 0 || t.length <= 0 || t.start + t.length > out.length)
            break;
        out.tracks.append(t);
    }
    return out;
}

} // namespace

TCdPlayer::TCdPlayer(ICdDevice *device, QObject *parent) : QObject(parent), m_device(device)
{
    m_ticker.setObjectName(QStringLiteral("Ticker"));
    m_moveTimer.setObjectName(QStringLiteral("MoveTimer"));
    m_ticker.setInterval(kIdleTick);
    connect(&m_ticker, &QTimer::timeout, this, &TCdPlayer::CDTick);
    connect(&m_moveTimer, &QTimer::timeout, this, &TCdPlayer::CDSeekTick);
}

TCdPlayer::~TCdPlayer() = default;

QStringList TCdPlayer::Drives() const { return m_device->Drives(); }
QStringList TCdPlayer::AllDrives() const { return m_device->Drives() + m_device->OtherDrives(); }

void TCdPlayer::Changed() { emit ViewChanged(); }

// ---- state and controls

int TCdPlayer::GetPlayerState()
{
    TCdMode mode = TCdMode::NotReady;
    QString error;
    if (!m_device->Mode(mode, &error)) {
        ReportError(QStringLiteral("Get Player Status"), error, QStringLiteral("Exception"));
        return csStopped;
    }
    switch (mode) {
    case TCdMode::Playing:
        return csPlaying;
    case TCdMode::Paused:
        return csPaused;
    case TCdMode::Stopped:
        return m_state == csPaused ? csPaused : csStopped;
    case TCdMode::NotReady:
    case TCdMode::Recording:
    case TCdMode::Seeking:
    case TCdMode::Open:
        return csNoDisc;
    }
    return m_state;
}

void TCdPlayer::SetButtons(int state)
{
    TCdView &v = m_view;
    const bool playing = state == csPlaying, stopped = state == csStopped, paused = state == csPaused;
    v.play = playing || stopped || paused;
    v.playDown = playing;
    v.pause = playing || paused;
    v.pauseDown = paused;
    v.stop = v.fastForward = v.rewind = playing || paused;
    v.next = v.previous = playing;
    v.eject = true;
    Changed();
}

void TCdPlayer::Disable()
{
    Guard("CD Disable Player", [&] {
        TCdView &v = m_view;
        v.displaysOn = false;
        v.play = v.pause = v.stop = v.previous = v.rewind = v.fastForward = v.next = false;
        v.playDown = v.pauseDown = false;
        v.eject = true;
        v.tracks.clear();
        v.discMenus = false;
        v.caption = QStringLiteral("Compact Disk Player");
        v.hint.clear();
        Changed();
    });
}

void TCdPlayer::ShowTime(qint64 seconds, int track)
{
    seconds = std::max<qint64>(0, seconds);
    const QString min = Zero(seconds / 60, 2), sec = Zero(seconds % 60, 2);
    m_view.track = Zero(track, 2);
    m_view.time = min + QLatin1Char('.') + sec;
    m_view.displaysOn = true;
    m_view.caption = QStringLiteral("Track:") + m_view.track + QStringLiteral("  ") +
                     QString::fromLatin1(kDisplayNames[m_displayMode]) + QStringLiteral(": ") + min + QLatin1Char('.') + sec;
    m_view.hint = m_view.caption;
    Changed();
}

void TCdPlayer::ShowCurrentTime() { ShowTime(Time(m_displayMode) / 1000, m_currentTrack); }

qint64 TCdPlayer::Time(int mode) const
{
    const qint64 start = TrackStart(m_currentTrack);
    const qint64 length = ValidTrack(m_currentTrack) ? m_toc.tracks.at(m_currentTrack - 1).length : 0;
    switch (mode) {
    case dmTrackElapsed:
        return m_position - start;
    case dmTrackRemaining:
        return start + length - m_position;
    case dmDiscElapsed:
        return m_position;
    case dmDiscRemaining:
        return m_toc.length - m_position;
    }
    return 0;
}

// ---- the disc

qint64 TCdPlayer::TrackStart(int track) const { return ValidTrack(track) ? m_toc.tracks.at(track - 1).start : 0; }

qint64 TCdPlayer::EndOfTrack(int track) const
{
    if (!ValidTrack(track))
        return 0;
    const TCdTrack &t = m_toc.tracks.at(track - 1);
    return t.start + t.length - (track == TrackCount() ? kLastTrackMargin : 0);
}

int TCdPlayer::NextTrackAfter(int track) const
{
    switch (m_repeatMode) {
    case rmTrack:
        return track;
    case rmRepeatDisc:
        return track < TrackCount() ? track + 1 : 1;
    default:
        return track < TrackCount() ? track + 1 : 0;
    }
}

int TCdPlayer::TrackAt(qint64 position) const
{
    int track = 1;
    for (int i = 0; i < TrackCount(); ++i)
        if (m_toc.tracks.at(i).start <= position)
            track = i + 1;
    return track;
}

void TCdPlayer::UpdateTimes(qint64 position)
{
    m_position = position;
    m_currentTrack = TrackAt(position);
}

void TCdPlayer::SeekTo(qint64 position)
{
    QString error;
    try {
        Check(m_device->Seek(std::clamp<qint64>(position, 0, m_toc.length), &error), error);
    } catch (const std::exception &e) {
        ReportException(QStringLiteral("CD Goto Position"), e);
        return;
    }
    m_position = std::clamp<qint64>(position, 0, m_toc.length);
}

void TCdPlayer::PrepareNewDisc()
{
    Guard("Prepare for new CD", [&] {
        TCdToc toc;
        QString error;
        if (!m_device->ReadToc(toc, &error) || !toc.HasAudio()) {
            m_state = csNoDisc;
            m_toc = TCdToc();
            Disable();
            return;
        }
        Guard("Setup New CD", [&] {
            m_toc = Checked(toc);
            if (m_toc.tracks.isEmpty())
                throw Exception(QStringLiteral("The disc's table of contents is damaged."));
            m_view.tracks.clear();
            for (int i = 0; i < TrackCount(); ++i) {
                const qint64 len = m_toc.tracks.at(i).length;
                m_view.tracks.append({i + 1, QString::number(i + 1) + QStringLiteral(": ") + Zero(len / 60000, 2) +
                                                 QLatin1Char(':') + Zero(len / 1000 % 60, 2)});
            }
            ShowTime(m_toc.length / 1000, TrackCount());
            m_currentTrack = 1;
            m_trackEnd = 0;
            m_trackEndOf = 0;
            m_position = TrackStart(1);
        });
        m_view.displaysOn = true;
        m_view.discMenus = !m_toc.tracks.isEmpty();
        if (m_toc.tracks.isEmpty()) {
            m_state = csNoDisc;
            Disable();
        }
        SetButtons(m_state);
    });
}

// ---- operations

void TCdPlayer::CDCreate()
{
    Guard("CD Create", [&] {
        m_view.caption = QStringLiteral("CD Player");
        m_drive = m_device->Drives().value(0);
        Disable();
        m_state = csNotInitialised;
        m_displayMode = dmTrackElapsed;
        m_repeatMode = rmDisc;
        m_view.repeatTrack = m_view.repeatCD = false;
        m_generation = m_device->MediaGeneration();
        m_ticker.start(kIdleTick);
    });
}

void TCdPlayer::CDOpen()
{
    QString error;
    // A drive the system lists only later (found by the device's own scan).
    if (m_drive.isEmpty())
        m_drive = m_device->Drives().value(0);
    if (!m_drive.isEmpty())
        m_device->Open(m_drive, &error);
    m_generation = m_device->MediaGeneration();
    m_state = GetPlayerState();
    if (m_state == csPlaying || m_state == csStopped || m_state == csPaused)
        PrepareNewDisc();
    else
        Disable();
    SetButtons(m_state);
    if (m_playOnOpen && m_state == csStopped)
        CDPlay();
}

void TCdPlayer::CDPlay()
{
    if (m_toc.tracks.isEmpty())
        return;
    Guard("CD Player Play", [&] {
        QString error;
        if (m_state == csPaused) {
            m_state = csPlaying;
            SetButtons(m_state);
            if (!m_device->Resume(&error))
                Check(m_device->Play(&error), error);
            return;
        }
        m_state = csPlaying;
        SetButtons(m_state);
        if (!ValidTrack(m_currentTrack))
            m_currentTrack = 1;
        SeekTo(TrackStart(m_currentTrack));
        m_trackEnd = EndOfTrack(m_currentTrack);
        m_trackEndOf = m_currentTrack;
        Check(m_device->Play(&error), error);
        m_ticker.setInterval(kPlayingTick);
    });
}

bool TCdPlayer::TogglePause()
{
    TCdMode mode = TCdMode::NotReady;
    QString error;
    Check(m_device->Mode(mode, &error), error);
    if (mode == TCdMode::Playing) {
        Check(m_device->Pause(&error), error);
        return true;
    }
    if (mode == TCdMode::Paused) {
        if (!m_device->Resume(&error))
            Check(m_device->Play(&error), error);
        return false;
    }
    return true;
}

void TCdPlayer::CDPause()
{
    Guard("CD Player Pause", [&] {
        // A second press plays on, as the pressed button promises.
        const bool paused = TogglePause();
        m_state = paused ? csPaused : csPlaying;
        SetButtons(m_state);
    });
}

void TCdPlayer::CDStop()
{
    Guard("CD Player Stop", [&] {
        TCdMode mode = TCdMode::NotReady;
        QString error;
        Check(m_device->Mode(mode, &error), error);
        if (mode != TCdMode::Playing && mode != TCdMode::Paused)
            return;
        m_state = csStopped;
        SetButtons(m_state);
        Check(m_device->Stop(&error), error);
        m_ticker.setInterval(kIdleTick);
    });
}

void TCdPlayer::CDNextTrack()
{
    Guard("CD Next Track", [&] {
        if (m_currentTrack < TrackCount()) {
            ++m_currentTrack;
            SeekTo(TrackStart(m_currentTrack));
            m_trackEnd = EndOfTrack(m_currentTrack);
            m_trackEndOf = m_currentTrack;
            QString error;
            Check(m_device->Play(&error), error);
            m_state = csPlaying;
        }
        SetButtons(csPlaying);
    });
}

void TCdPlayer::CDPreviousTrack()
{
    Guard("CD Previous Track", [&] {
        QString error;
        qint64 pos = 0;
        Check(m_device->Position(pos, &error), error);
        UpdateTimes(pos);
        if (pos - TrackStart(m_currentTrack) <= kRestartWindow) {
            if (m_currentTrack <= 1) {
                SetButtons(csPlaying);
                return;
            }
            --m_currentTrack;
        }
        SeekTo(TrackStart(m_currentTrack));
        m_trackEnd = EndOfTrack(m_currentTrack);
        m_trackEndOf = m_currentTrack;
        Check(m_device->Play(&error), error);
        m_state = csPlaying;
        SetButtons(csPlaying);
    });
}

void TCdPlayer::CDSelectTrack(int track)
{
    Guard("Select Track", [&] {
        if (!ValidTrack(track) || track == m_currentTrack)
            return;
        m_currentTrack = track;
        m_trackEnd = EndOfTrack(track);
        m_trackEndOf = track;
        SeekTo(TrackStart(track));
        if (m_state == csPlaying) {
            QString error;
            Check(m_device->Play(&error), error);
        } else {
            ShowTime(0, track);
        }
    });
}

void TCdPlayer::CDEject()
{
    CDOpen();
    try {
        QString error;
        if (m_state == csNoDisc) {
            Check(m_device->CloseTray(&error), error);
        } else {
            m_state = csNoDisc;
            Disable();
            SetButtons(m_state);
            Check(m_device->Eject(&error), error);
        }
        m_generation = m_device->MediaGeneration();
    } catch (const std::exception &) {
        m_state = csNotInitialised;
        ShowInfo(QStringLiteral("Cannot access the CD player. Is there another CD player open?"));
        CDOpen();
    }
}

void TCdPlayer::CDSeekStart(int direction)
{
    Guard("CD Seek", [&] {
        m_seekInterval = 300;
        m_seekStep = (direction < 0 ? -1 : 1) * 1000;
        m_moveTimer.start(500);
        m_ticker.stop();
        TCdMode mode = TCdMode::NotReady;
        QString error;
        if (m_device->Mode(mode, &error) && mode == TCdMode::Playing)
            Check(m_device->Pause(&error), error);
    });
}

void TCdPlayer::CDSeekTick()
{
    Guard("Move Timer Timer", [&] {
        QString error;
        qint64 pos = 0;
        Check(m_device->Position(pos, &error), error);
        if (m_seekInterval > 20) {
            m_seekInterval -= 20;
            m_moveTimer.setInterval(m_seekInterval);
        } else {
            const int magnitude = std::min(std::abs(m_seekStep) + 1000, 3000);
            m_seekStep = m_seekStep < 0 ? -magnitude : magnitude;
        }
        const qint64 to = std::clamp<qint64>(pos + m_seekStep, 0, m_toc.length);
        Check(m_device->Seek(to, &error), error);
        UpdateTimes(to);
        ShowCurrentTime();
    });
}

void TCdPlayer::CDSeekStop()
{
    m_moveTimer.stop();
    Guard("CD Seek", [&] {
        if (m_state == csPlaying) {
            QString error;
            // The track end follows the place the seek left.
            m_trackEnd = EndOfTrack(m_currentTrack);
            m_trackEndOf = m_currentTrack;
            if (!m_device->Resume(&error))
                Check(m_device->Play(&error), error);
        }
    });
    m_ticker.start(m_state == csPlaying ? kPlayingTick : kIdleTick);
    SetButtons(m_state);
}

bool TCdPlayer::NoDriveLeft()
{
    TCdMode mode = TCdMode::NotReady;
    QString error;
    if (m_device->Mode(mode, &error) && mode != TCdMode::NotReady && mode != TCdMode::Open)
        return false;
    m_state = csNoDisc;
    Disable();
    SetButtons(m_state);
    return true;
}

void TCdPlayer::CDTick()
{
    if (ErrorReportOpen())
        return;
    if (m_device->MediaGeneration() != m_generation) {
        CDOpen();
    } else if (m_state == csPlaying) {
        Guard("CD Playing Timer", [&] {
            qint64 pos = 0;
            QString error;
            if (!m_device->Position(pos, &error)) {
                // A drive that went away ends play once, without a report per tick.
                if (NoDriveLeft())
                    return;
                throw Exception(error);
            }
            UpdateTimes(pos);
            if (m_trackEnd == 0) {
                m_trackEnd = EndOfTrack(m_currentTrack);
                m_trackEndOf = m_currentTrack;
            }
            if (pos >= m_trackEnd) {
                const int ended = m_trackEndOf ? m_trackEndOf : m_currentTrack;
                const int next = NextTrackAfter(ended);
                if (next == 0) {
                    Check(m_device->Stop(&error), error);
                    m_currentTrack = 1;
                    m_position = TrackStart(1);
                    ShowTime(m_toc.length / 1000, 1);
                    m_trackEnd = 0;
                    m_trackEndOf = 0;
                } else if (next != ended + 1) {
                    m_currentTrack = next;
                    SeekTo(TrackStart(next));
                    Check(m_device->Play(&error), error);
                    m_trackEnd = EndOfTrack(next);
                    m_trackEndOf = next;
                } else {
                    m_currentTrack = next;
                    m_trackEnd = EndOfTrack(next);
                    m_trackEndOf = next;
                }
            }
            m_state = GetPlayerState();
            if (m_state == csPlaying)
                ShowCurrentTime();
            else if (m_state == csNoDisc)
                Disable();
            SetButtons(m_state);
        });
    } else if (m_state == csStopped || m_state == csPaused) {
        const int was = m_state;
        m_state = GetPlayerState();
        if (m_state == csNoDisc) {
            Disable();
            SetButtons(m_state);
        } else if (m_state != was) {
            SetButtons(m_state);
        }
    }
    m_ticker.setInterval(m_state == csPlaying ? kPlayingTick : kIdleTick);
}

void TCdPlayer::CDSetDisplayMode(int mode)
{
    if (mode < 0 || mode > 3)
        return;
    m_displayMode = mode;
    if (!m_toc.tracks.isEmpty())
        ShowCurrentTime();
}

void TCdPlayer::CDToggleRepeatCD()
{
    m_view.repeatCD = !m_view.repeatCD;
    if (m_view.repeatCD)
        m_view.repeatTrack = false;
    m_repeatMode = m_view.repeatCD ? rmRepeatDisc : rmDisc;
    Changed();
}

void TCdPlayer::CDToggleRepeatTrack()
{
    m_view.repeatTrack = !m_view.repeatTrack;
    if (m_view.repeatTrack)
        m_view.repeatCD = false;
    m_repeatMode = m_view.repeatTrack ? rmTrack : rmDisc;
    Changed();
}

void TCdPlayer::CDPointToDrive(const QString &drive)
{
    Guard("Point to CD Drive", [&] {
        if (m_device->IsCdDrive(drive))
            m_drive = drive;
        else
            ShowInfo(QStringLiteral("Drive '") + drive + QStringLiteral("' cannot play CD's."));
        CDOpen();
    });
}

void TCdPlayer::CDShutdown()
{
    m_ticker.stop();
    m_moveTimer.stop();
    TCdMode mode = TCdMode::NotReady;
    QString error;
    if (m_device->Mode(mode, &error) && (mode == TCdMode::Playing || mode == TCdMode::Paused))
        m_device->Stop(&error);
}
