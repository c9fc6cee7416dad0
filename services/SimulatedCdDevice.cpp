/*
 * Keeps a CD drive, disc, tray and play clock in memory; it moves only through its setup calls and
 * the ICdDevice calls. Every ICdDevice operation goes through Enter, which counts the call,
 * applies any injected failure, and rejects calls other than Open and Mode unless an opened drive
 * is present. Ready requires an opened, present drive holding a disc with the tray closed;
 * ReadToc, Seek and Play demand it. The generation counter increases on each change of disc, tray
 * or drive presence, but not on playback or seeking.
 */
#include "services/SimulatedCdDevice.h"

#include <algorithm>

TSimulatedCdDevice::TSimulatedCdDevice() = default;

void TSimulatedCdDevice::SetDrives(const QStringList &cdDrives, const QStringList &otherDrives)
{
    m_cdDrives = cdDrives;
    m_otherDrives = otherDrives;
}

void TSimulatedCdDevice::InsertDisc(const QList<qint64> &trackLengths, qint64 leadIn)
{
    // Track starts add up from the lead-in. For example, lengths {1000, 2000} with leadIn 150 give
    // starts 150 and 1150 and a disc length of 3150.
    TCdToc toc;
    qint64 at = leadIn;
    for (qint64 len : trackLengths) {
        toc.tracks.append(TCdTrack{at, len, true});
        at += len;
    }
    toc.length = at;
    InsertToc(toc);
}

void TSimulatedCdDevice::InsertToc(const TCdToc &toc)
{
    m_toc = toc;
    m_hasDisc = true;
    m_trayOpen = false;
    m_position = toc.tracks.isEmpty() ? 0 : toc.tracks.first().start;
    // Before a successful Open, Ready is false, so the disc sits NotReady until Open promotes it
    // to Stopped.
    m_mode = Ready() ? TCdMode::Stopped : TCdMode::NotReady;
    ++m_generation;
}

void TSimulatedCdDevice::RemoveDisc()
{
    m_hasDisc = false;
    m_toc = TCdToc();
    m_position = 0;
    m_mode = TCdMode::NotReady;
    ++m_generation;
}

void TSimulatedCdDevice::SetDriveGone(bool gone)
{
    m_gone = gone;
    // Clearing the flag leaves the mode as it is. Since m_opened stays true, reopening the same
    // drive does not promote it, but Stop, CloseTray or a new disc does.
    if (gone)
        m_mode = TCdMode::NotReady;
    ++m_generation;
}

void TSimulatedCdDevice::Advance(qint64 ms)
{
    // Only Playing moves the clock. At the end the position is clamped and play stops: length
    // 3150, position 3000 and Advance(500) give 3150 and Stopped.
    if (m_mode != TCdMode::Playing)
        return;
    m_position += ms;
    if (m_position >= m_toc.length) {
        m_position = m_toc.length;
        m_mode = TCdMode::Stopped;
    }
}

// Keyed by operation, so a second Fail for the same op replaces its message.
void TSimulatedCdDevice::Fail(TOp op, const QString &error) { m_failures.insert(int(op), error); }
void TSimulatedCdDevice::ClearFailures() { m_failures.clear(); }

bool TSimulatedCdDevice::Ready() const { return m_opened && !m_gone && m_hasDisc && !m_trayOpen; }

bool TSimulatedCdDevice::Enter(TOp op, QString *error)
{
    // The call is counted before any failure check, so failed calls count too.
    m_counts[int(op)]++;
    const auto f = m_failures.constFind(int(op));
    if (f != m_failures.cend()) {
        if (error)
            *error = f.value();
        return false;
    }
    if (op != TOp::Open && op != TOp::Mode && (!m_opened || m_gone)) {
        if (error)
            *error = QStringLiteral("The drive is not open.");
        return false;
    }
    return true;
}

bool TSimulatedCdDevice::Open(const QString &drive, QString *error)
{
    if (!Enter(TOp::Open, error))
        return false;
    // A failed Open clears m_opened, so later operations fail with "not open" until an Open
    // succeeds.
    if (!m_cdDrives.contains(drive) || m_gone) {
        m_opened = false;
        if (error)
            *error = QStringLiteral("No CD drive %1.").arg(drive);
        return false;
    }
    // Reopening the drive that is already open changes no state.
    if (m_drive != drive || !m_opened) {
        m_drive = drive;
        m_opened = true;
        if (m_mode == TCdMode::NotReady && Ready())
            m_mode = TCdMode::Stopped;
    }
    return true;
}

bool TSimulatedCdDevice::Mode(TCdMode &mode, QString *error)
{
    if (!Enter(TOp::Mode, error))
        return false;
    // Open is reported only for an opened, present drive whose tray is out; any other unready case
    // reports NotReady.
    if (!m_opened || m_gone || !m_hasDisc)
        mode = m_trayOpen && m_opened && !m_gone ? TCdMode::Open : TCdMode::NotReady;
    else
        mode = m_trayOpen ? TCdMode::Open : m_mode;
    return true;
}

bool TSimulatedCdDevice::ReadToc(TCdToc &toc, QString *error)
{
    if (!Enter(TOp::ReadToc, error))
        return false;
    if (!Ready()) {
        if (error)
            *error = QStringLiteral("No disc.");
        return false;
    }
    toc = m_toc;
    return true;
}

bool TSimulatedCdDevice::Position(qint64 &ms, QString *error)
{
    if (!Enter(TOp::Position, error))
        return false;
    // No Ready check here, so the stored position is reported even without a disc; after
    // RemoveDisc it is 0.
    ms = m_position;
    return true;
}

bool TSimulatedCdDevice::Seek(qint64 ms, QString *error)
{
    if (!Enter(TOp::Seek, error))
        return false;
    if (!Ready()) {
        if (error)
            *error = QStringLiteral("No disc.");
        return false;
    }
    // Seek(-5) gives 0, and any value past the end gives the disc length; the mode is untouched.
    m_position = std::clamp<qint64>(ms, 0, m_toc.length);
    return true;
}

bool TSimulatedCdDevice::Play(QString *error)
{
    if (!Enter(TOp::Play, error))
        return false;
    if (!Ready()) {
        if (error)
            *error = QStringLiteral("No disc.");
        return false;
    }
    // At the end of the disc, Play still succeeds but leaves the drive Stopped.
    m_mode = m_position < m_toc.length ? TCdMode::Playing : TCdMode::Stopped;
    return true;
}

bool TSimulatedCdDevice::Stop(QString *error)
{
    if (!Enter(TOp::Stop, error))
        return false;
    // When not ready, Stop still succeeds and changes nothing.
    if (Ready())
        m_mode = TCdMode::Stopped;
    return true;
}

bool TSimulatedCdDevice::Pause(QString *error)
{
    if (!Enter(TOp::Pause, error))
        return false;
    // Pausing when not playing succeeds without effect, whereas Resume fails unless paused.
    if (m_mode == TCdMode::Playing)
        m_mode = TCdMode::Paused;
    return true;
}

bool TSimulatedCdDevice::Resume(QString *error)
{
    if (!Enter(TOp::Resume, error))
        return false;
    if (m_mode != TCdMode::Paused) {
        if (error)
            *error = QStringLiteral("Not paused.");
        return false;
    }
    m_mode = TCdMode::Playing;
    return true;
}

bool TSimulatedCdDevice::Eject(QString *error)
{
    if (!Enter(TOp::Eject, error))
        return false;
    // The disc stays loaded, so CloseTray brings it back and rewinds to the first track's start.
    m_trayOpen = true;
    m_mode = TCdMode::Open;
    ++m_generation;
    return true;
}

bool TSimulatedCdDevice::CloseTray(QString *error)
{
    if (!Enter(TOp::CloseTray, error))
        return false;
    m_trayOpen = false;
    m_mode = m_hasDisc ? TCdMode::Stopped : TCdMode::NotReady;
    if (m_hasDisc)
        m_position = m_toc.tracks.isEmpty() ? 0 : m_toc.tracks.first().start;
    ++m_generation;
    return true;
}
