/*
 * Runs the machine's CD drives with libcdio from a worker object on a dedicated thread. Each
 * public call of TCdioDevice reads or updates the shared TSnapshot under m_mutex, and for actions
 * it posts a queued lambda to TCdioWorker. Only the worker touches the libcdio, paranoia and
 * audio-sink handles, and it writes what it learns back into the snapshot. A 2-second poll timer
 * refreshes the drive lists and watches the open drive for removal and disc changes. A 20 ms feed
 * timer moves sectors read through paranoia into the Qt audio sink and derives the heard position.
 */
#include "platform/CdioDevice.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMutexLocker>
#include <QStorageInfo>
#include <QPointer>
#include <QTimer>

#include <cdio/cdio.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int kPollMs = 2000;
constexpr int kDriveListEvery = 5;   // polls between two readings of the drive list
constexpr int kFeedMs = 20;
constexpr int kSectorBytes = CDIO_CD_FRAMESIZE_RAW;   // 1/75 s of 44.1 kHz 16-bit stereo
constexpr qint64 kSectorsPerSecond = CDIO_CD_FRAMES_PER_SEC;

// Both conversions truncate: sector 1 is 13 ms, and 13 ms is sector 0, so a round trip can land
// one sector early; 150 sectors and 2000 ms convert exactly.
qint64 SectorToMs(qint64 lsn) { return lsn * 1000 / kSectorsPerSecond; }
qint64 MsToSector(qint64 ms) { return ms * kSectorsPerSecond / 1000; }

// The mounted disks' device nodes; read on the drive thread, since a dead
// network mount can make the volume list wait.
QStringList OtherSystemDrives(const QStringList &cd)
{
    QStringList list;
    // Keeps only /dev/ nodes and skips CD drives already listed as well as a device mounted at
    // several places.
    for (const QStorageInfo &v : QStorageInfo::mountedVolumes()) {
        const QString dev = QString::fromLocal8Bit(v.device());
        if (dev.startsWith(QLatin1String("/dev/")) && !cd.contains(dev) && !list.contains(dev))
            list << dev;
    }
    return list;
}

QStringList SystemDrives()
{
    QStringList list;
    // The list is allocated by libcdio and is released with cdio_free_device_list once copied.
    if (char **devices = cdio_get_devices(DRIVER_DEVICE)) {
        for (char **d = devices; *d; ++d)
            list << QString::fromLocal8Bit(*d);
        cdio_free_device_list(devices);
    }
    list.removeDuplicates();
    return list;
}

bool SameToc(const TCdToc &a, const TCdToc &b)
{
    // Compares the disc length and each track's start and length; the audio flag is not compared.
    if (a.length != b.length || a.tracks.size() != b.tracks.size())
        return false;
    for (int i = 0; i < a.tracks.size(); ++i)
        if (a.tracks[i].start != b.tracks[i].start || a.tracks[i].length != b.tracks[i].length)
            return false;
    return true;
}

} // namespace

// Lives on the device's thread: owns the libcdio handles and the audio sink.
class TCdioWorker : public QObject {
public:
    explicit TCdioWorker(TCdioDevice *owner) : m_owner(owner) {}
    // Lets the handles and the sink go on this thread, then hands itself to `home`
    // to be deleted there once this thread has ended.
    void Shutdown(QThread *home)
    {
        // Runs on the worker thread, where the timers and sink were created; moveToThread comes
        // last because an object can only be pushed away from its own thread.
        CloseDrive();
        delete m_sink;
        delete m_poll;
        delete m_feed;
        m_sink = nullptr;
        m_poll = m_feed = nullptr;
        moveToThread(home);
    }

    // Queued after moveToThread, so the timers are created on the worker thread with the worker as
    // parent. The feed timer stays stopped until Play. The first Poll runs at once, so the drive
    // list does not wait 2 s.
    void Start()
    {
        m_poll = new QTimer(this);
        connect(m_poll, &QTimer::timeout, this, &TCdioWorker::Poll);
        m_poll->start(kPollMs);
        m_feed = new QTimer(this);
        connect(m_feed, &QTimer::timeout, this, &TCdioWorker::Feed);
        Poll();
    }

    void OpenDrive(const QString &drive)
    {
        // Opening the same drive while a handle exists does nothing, so repeated Open calls do not
        // interrupt playback.
        if (drive == m_drive && m_cdio)
            return;
        CloseDrive();
        m_drive = drive;
        // A failed open leaves m_cdio null; opened reports it, ReadToc publishes NotReady, and
        // later polls retry the open.
        m_cdio = cdio_open(drive.toLocal8Bit().constData(), DRIVER_UNKNOWN);
        {
            QMutexLocker lock(&m_owner->m_mutex);
            m_owner->m_snap.drive = drive;
            m_owner->m_snap.opened = m_cdio != nullptr;
        }
        // Forcing publishes the result and raises the generation even when it matches the previous
        // drive's contents.
        ReadToc(true);
    }

    void Play()
    {
        // Gives up without an audio disc or when paranoia or the sink cannot be opened.
        if (!PrepareAudio())
            return;
        m_playing = true;
        m_paused = false;
        // A sink suspended by Pause is resumed, so Play after Pause continues.
        if (m_sink->state() == QAudio::SuspendedState)
            m_sink->resume();
        SetMode(TCdMode::Playing);
        Feed();
        m_feed->start(kFeedMs);
    }

    void Seek(qint64 ms)
    {
        // Clamped to 0…m_endSector, e.g. 2000 ms is sector 150. When paranoia does not exist yet,
        // PrepareAudio seeks it to m_readSector on creation.
        m_readSector = std::clamp<qint64>(MsToSector(ms), 0, m_endSector);
        if (m_paranoia)
            cdio_paranoia_seek(m_paranoia, lsn_t(m_readSector), SEEK_SET);
        // What is queued in the sink belongs to the old place.
        if (m_sink && m_io) {
            const bool suspended = m_sink->state() == QAudio::SuspendedState;
            // reset drops the buffered data and start hands back a new device to write to; a
            // paused sink is suspended again, so a seek while paused stays paused.
            m_sink->reset();
            m_io = m_sink->start();
            if (suspended)
                m_sink->suspend();
        }
        SetPosition(SectorToMs(m_readSector));
    }

    void Stop()
    {
        m_playing = m_paused = false;
        m_feed->stop();
        if (m_sink)
            m_sink->stop();
        m_io = nullptr;
        // Without a table of contents the mode is left as it was, such as NotReady or Open.
        if (m_hasToc)
            SetMode(TCdMode::Stopped);
    }

    void Pause()
    {
        // Ignored unless playing, as Resume is ignored unless paused.
        if (!m_playing)
            return;
        m_paused = true;
        if (m_sink)
            m_sink->suspend();
        SetMode(TCdMode::Paused);
    }

    void Resume()
    {
        if (!m_paused)
            return;
        m_paused = false;
        if (m_sink)
            m_sink->resume();
        SetMode(TCdMode::Playing);
    }

    void Eject()
    {
        // The name is copied before closing, and m_drive stays set so the next poll reopens the
        // drive. While no audio disc is found there, ReadToc sees nothing new and the mode stays
        // Open.
        const QByteArray drive = m_drive.toLocal8Bit();
        CloseDrive();
        cdio_eject_media_drive(drive.constData());
        m_drive = QString::fromLocal8Bit(drive);
        Changed(TCdMode::Open, {}, false);
    }

    void CloseTray()
    {
        const QByteArray drive = m_drive.toLocal8Bit();
        CloseDrive();
        driver_id_t id = DRIVER_DEVICE;
        cdio_close_tray(drive.constData(), &id);
        m_drive.clear();
        // OpenDrive reopens the drive and republishes its contents with force.
        OpenDrive(QString::fromLocal8Bit(drive));
    }

private:
    void SetMode(TCdMode mode)
    {
        QMutexLocker lock(&m_owner->m_mutex);
        m_owner->m_snap.mode = mode;
    }
    void SetPosition(qint64 ms)
    {
        QMutexLocker lock(&m_owner->m_mutex);
        m_owner->m_snap.position = ms;
    }
    // Every call raises the generation that MediaGeneration reports.
    void Changed(TCdMode mode, const TCdToc &toc, bool hasToc)
    {
        QMutexLocker lock(&m_owner->m_mutex);
        m_owner->m_snap.mode = mode;
        m_owner->m_snap.toc = toc;
        m_owner->m_snap.hasToc = hasToc;
        ++m_owner->m_snap.generation;
    }

    void CloseDrive()
    {
        // Feeding and the sink stop before paranoia and cdda are freed, since Feed reads through
        // them. cdda is closed without freeing m_cdio, which is destroyed last; m_drive is kept.
        if (m_feed)
            m_feed->stop();
        m_playing = m_paused = false;
        if (m_sink)
            m_sink->stop();
        m_io = nullptr;
        if (m_paranoia)
            cdio_paranoia_free(m_paranoia);
        m_paranoia = nullptr;
        if (m_cdda)
            cdio_cddap_close_no_free_cdio(m_cdda);
        m_cdda = nullptr;
        if (m_cdio)
            cdio_destroy(m_cdio);
        m_cdio = nullptr;
        m_hasToc = false;
    }

    // Reads the table of contents; tells the owner when it differs from the last.
    void ReadToc(bool force)
    {
        TCdToc toc;
        bool ok = false;
        if (m_cdio) {
            const track_t first = cdio_get_first_track_num(m_cdio);
            const track_t count = cdio_get_num_tracks(m_cdio);
            const lsn_t leadOut = cdio_get_track_lsn(m_cdio, CDIO_CDROM_LEADOUT_TRACK);
            // Each track ends where the next starts, and the last ends at the lead-out; tracks at
            // sectors 0 and 15000 with the lead-out at 30000 each get 200000 ms.
            if (first != CDIO_INVALID_TRACK && count != CDIO_INVALID_TRACK && leadOut != CDIO_INVALID_LSN) {
                toc.length = SectorToMs(leadOut);
                for (track_t t = first; t < first + count; ++t) {
                    const lsn_t start = cdio_get_track_lsn(m_cdio, t);
                    const lsn_t end = t + 1 < first + count ? cdio_get_track_lsn(m_cdio, t + 1) : leadOut;
                    if (start == CDIO_INVALID_LSN || end == CDIO_INVALID_LSN)
                        break;
                    toc.tracks.append(TCdTrack{SectorToMs(start), SectorToMs(end - start),
                                               cdio_get_track_format(m_cdio, t) == TRACK_FORMAT_AUDIO});
                }
                ok = toc.HasAudio();
            }
        }
        // Without force, nothing is published when presence and contents match the last reading,
        // so routine polls leave the generation alone.
        if (!force && ok == m_hasToc && (!ok || SameToc(toc, m_toc)))
            return;
        if (!ok && m_playing)
            Stop();
        m_toc = toc;
        m_hasToc = ok;
        m_endSector = ok ? MsToSector(toc.length) : 0;
        // The read position rewinds to the first track's start, or to 0 without a disc.
        m_readSector = ok && !toc.tracks.isEmpty() ? MsToSector(toc.tracks.first().start) : 0;
        SetPosition(SectorToMs(m_readSector));
        Changed(ok ? TCdMode::Stopped : TCdMode::NotReady, toc, ok);
    }

    void Poll()
    {
        // m_polls starts at 0, so the first poll reads the lists and then every fifth one does,
        // every 10 s at the 2 s interval.
        if (m_polls++ % kDriveListEvery == 0)
            ReadDriveLists();
        PollDrive();
    }

    void ReadDriveLists()
    {
        const QStringList drives = SystemDrives();
        const QStringList others = OtherSystemDrives(drives);
        bool listChanged = false;
        {
            QMutexLocker lock(&m_owner->m_mutex);
            m_owner->m_snap.otherDrives = others;
            // The first reading always counts as a change so watchers learn the list; changes to
            // other drives alone do not raise the generation.
            listChanged = !m_owner->m_snap.scanned || m_owner->m_snap.drives != drives;
            m_owner->m_snap.drives = drives;
            m_owner->m_snap.scanned = true;
        }
        if (listChanged) {
            QMutexLocker lock(&m_owner->m_mutex);
            ++m_owner->m_snap.generation;
        }
    }

    void PollDrive()
    {
        if (m_drive.isEmpty())
            return;
        // A drive that went away ends play once.
        if (!QFileInfo::exists(m_drive)) {
            if (m_cdio) {
                CloseDrive();
                Changed(TCdMode::NotReady, {}, false);
            }
            return;
        }
        // After the drive reappears or after Eject, the handle is reopened here, and
        // ReadToc(false) publishes only a difference.
        if (!m_cdio) {
            m_cdio = cdio_open(m_drive.toLocal8Bit().constData(), DRIVER_UNKNOWN);
            if (m_cdio)
                ReadToc(false);
            return;
        }
        // Media is not checked during play, so the handles paranoia reads through are not replaced
        // under it.
        if (m_playing)
            return;
        // Without an audio disc the drive is reopened on every poll, which is how a newly inserted
        // disc is found.
        if (cdio_get_media_changed(m_cdio) != 0 || !m_hasToc) {
            // Handles keep the old disc's view: open the drive afresh.
            const QString drive = m_drive;
            CloseDrive();
            m_cdio = cdio_open(drive.toLocal8Bit().constData(), DRIVER_UNKNOWN);
            ReadToc(false);
        }
    }

    bool PrepareAudio()
    {
        if (!m_cdio || !m_hasToc)
            return false;
        if (!m_cdda) {
            // The cdda handle wraps the existing m_cdio, hence the matching close that leaves
            // m_cdio alive.
            m_cdda = cdio_cddap_identify_cdio(m_cdio, CDDA_MESSAGE_FORGETIT, nullptr);
            if (!m_cdda || cdio_cddap_open(m_cdda) != 0) {
                if (m_cdda)
                    cdio_cddap_close_no_free_cdio(m_cdda);
                m_cdda = nullptr;
                return false;
            }
            m_paranoia = cdio_paranoia_init(m_cdda);
            // XOR clears the never-skip flag from full mode, so paranoia may give up on a sector
            // it cannot verify instead of retrying it without end.
            cdio_paranoia_modeset(m_paranoia, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
            cdio_paranoia_seek(m_paranoia, lsn_t(m_readSector), SEEK_SET);
        }
        if (!m_sink) {
            QAudioFormat format;
            format.setSampleRate(44100);
            format.setChannelCount(2);
            format.setSampleFormat(QAudioFormat::Int16);
            m_sink = new QAudioSink(QMediaDevices::defaultAudioOutput(), format, this);
            // 2352·75/2 = 88200 bytes, half a second of 44.1 kHz 16-bit stereo.
            m_sink->setBufferSize(kSectorBytes * 75 / 2);
        }
        // After Stop or CloseDrive the sink is stopped and m_io is null, so it is started again.
        if (!m_io || m_sink->state() == QAudio::StoppedState)
            m_io = m_sink->start();
        return m_io != nullptr;
    }

    // Keeps the sink's buffer full and the heard position current.
    void Feed()
    {
        if (!m_playing || !m_sink || !m_io)
            return;
        if (!m_paused) {
            // One raw 2352-byte sector is written per read, only when it fits whole; reading ends
            // at the lead-out or on a failed read.
            while (m_readSector < m_endSector && m_sink->bytesFree() >= kSectorBytes) {
                const int16_t *data = cdio_paranoia_read(m_paranoia, nullptr);
                if (!data)
                    break;
                m_io->write(reinterpret_cast<const char *>(data), kSectorBytes);
                ++m_readSector;
            }
        }
        // Whole sectors still queued are unheard, so the heard position trails the read one. With
        // sector 1000 read and 44100 bytes queued (18 sectors), it gives sector 982, 13093 ms.
        const qint64 queued = (m_sink->bufferSize() - m_sink->bytesFree()) / kSectorBytes;
        SetPosition(SectorToMs(std::max<qint64>(0, m_readSector - queued)));
        // Play ends once everything up to the lead-out has been read and less than one sector
        // remains queued.
        if (m_readSector >= m_endSector && queued == 0)
            Stop();
    }

    TCdioDevice *m_owner;
    QString m_drive;
    CdIo_t *m_cdio = nullptr;
    cdrom_drive_t *m_cdda = nullptr;
    cdrom_paranoia_t *m_paranoia = nullptr;
    QAudioSink *m_sink = nullptr;
    QIODevice *m_io = nullptr;
    QTimer *m_poll = nullptr;
    QTimer *m_feed = nullptr;
    TCdToc m_toc;
    bool m_hasToc = false;
    bool m_playing = false;
    bool m_paused = false;
    qint64 m_readSector = 0;
    qint64 m_endSector = 0;
    int m_polls = 0;
};

TCdioDevice::TCdioDevice()
{
    m_thread.setObjectName(QStringLiteral("CD drive"));
    m_worker = new TCdioWorker(this);
    m_worker->moveToThread(&m_thread);
    m_thread.start();
    // Queued, so Start runs on the new thread.
    QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->Start(); }, Qt::QueuedConnection);
}

TCdioDevice::~TCdioDevice()
{
    TCdioWorker *w = m_worker;
    QThread *home = QThread::currentThread();
    // Blocks until Shutdown has run on the worker thread and given the worker to this thread, so
    // the delete below runs on its owning thread after the thread ends.
    QMetaObject::invokeMethod(w, [w, home] { w->Shutdown(home); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete w;
}

QStringList TCdioDevice::Drives() const
{
    QMutexLocker lock(&m_mutex);
    return m_snap.drives;
}

bool TCdioDevice::Scanned() const
{
    QMutexLocker lock(&m_mutex);
    return m_snap.scanned;
}

// Answers from the last published list, which is empty until the first scan.
bool TCdioDevice::IsCdDrive(const QString &drive) const { return Drives().contains(drive); }

QStringList TCdioDevice::OtherDrives() const
{
    QMutexLocker lock(&m_mutex);
    return m_snap.otherDrives;
}

QString TCdioDevice::Drive() const
{
    QMutexLocker lock(&m_mutex);
    return m_snap.drive;
}

quint64 TCdioDevice::MediaGeneration() const
{
    QMutexLocker lock(&m_mutex);
    return m_snap.generation;
}

bool TCdioDevice::NeedDrive(QString *error) const
{
    QMutexLocker lock(&m_mutex);
    // Checks only that the path exists, not whether the worker holds it open.
    if (!m_snap.drive.isEmpty() && QFileInfo::exists(m_snap.drive))
        return true;
    if (error)
        *error = QStringLiteral("There is no CD drive.");
    return false;
}

bool TCdioDevice::Open(const QString &drive, QString *error)
{
    // True means the path exists and opening was requested; the snapshot's opened and mode show
    // the outcome later.
    if (drive.isEmpty() || !QFileInfo::exists(drive)) {
        if (error)
            *error = QStringLiteral("There is no CD drive %1.").arg(drive);
        return false;
    }
    {
        QMutexLocker lock(&m_mutex);
        // A new drive reads NotReady with no contents at once, so the old disc's state is not
        // reported for it.
        if (m_snap.drive != drive) {
            m_snap.drive = drive;
            m_snap.mode = TCdMode::NotReady;
            m_snap.hasToc = false;
        }
    }
    QMetaObject::invokeMethod(m_worker, [w = m_worker, drive] { w->OpenDrive(drive); }, Qt::QueuedConnection);
    return true;
}

bool TCdioDevice::Mode(TCdMode &mode, QString *)
{
    QMutexLocker lock(&m_mutex);
    mode = m_snap.mode;
    return true;
}

bool TCdioDevice::ReadToc(TCdToc &toc, QString *error)
{
    QMutexLocker lock(&m_mutex);
    if (!m_snap.hasToc) {
        if (error)
            *error = QStringLiteral("There is no audio disc in the drive.");
        return false;
    }
    toc = m_snap.toc;
    return true;
}

bool TCdioDevice::Position(qint64 &ms, QString *error)
{
    QMutexLocker lock(&m_mutex);
    if (!m_snap.hasToc) {
        if (error)
            *error = QStringLiteral("There is no audio disc in the drive.");
        return false;
    }
    ms = m_snap.position;
    return true;
}

bool TCdioDevice::Seek(qint64 ms, QString *error)
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_snap.hasToc) {
            if (error)
                *error = QStringLiteral("There is no audio disc in the drive.");
            return false;
        }
        // Callers see the new position at once, clamped to the disc length; the worker clamps
        // again in sectors.
        m_snap.position = std::clamp<qint64>(ms, 0, m_snap.toc.length);
    }
    QMetaObject::invokeMethod(m_worker, [w = m_worker, ms] { w->Seek(ms); }, Qt::QueuedConnection);
    return true;
}

bool TCdioDevice::Play(QString *error)
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_snap.hasToc) {
            if (error)
                *error = QStringLiteral("There is no audio disc in the drive.");
            return false;
        }
        // Mode reads Playing from here on, before the worker has started the sink.
        m_snap.mode = TCdMode::Playing;
    }
    QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->Play(); }, Qt::QueuedConnection);
    return true;
}

bool TCdioDevice::Stop(QString *)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_snap.hasToc)
            m_snap.mode = TCdMode::Stopped;
    }
    QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->Stop(); }, Qt::QueuedConnection);
    return true;
}

bool TCdioDevice::Pause(QString *)
{
    {
        QMutexLocker lock(&m_mutex);
        // Only a playing disc becomes Paused, as in the worker.
        if (m_snap.mode == TCdMode::Playing)
            m_snap.mode = TCdMode::Paused;
    }
    QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->Pause(); }, Qt::QueuedConnection);
    return true;
}

bool TCdioDevice::Resume(QString *error)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_snap.mode != TCdMode::Paused) {
            if (error)
                *error = QStringLiteral("The disc is not paused.");
            return false;
        }
        m_snap.mode = TCdMode::Playing;
    }
    QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->Resume(); }, Qt::QueuedConnection);
    return true;
}

bool TCdioDevice::Eject(QString *error)
{
    if (!NeedDrive(error))
        return false;
    {
        QMutexLocker lock(&m_mutex);
        // The tray reads Open with no contents at once; the worker's Changed later raises the
        // generation.
        m_snap.mode = TCdMode::Open;
        m_snap.hasToc = false;
    }
    QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->Eject(); }, Qt::QueuedConnection);
    return true;
}

bool TCdioDevice::CloseTray(QString *error)
{
    if (!NeedDrive(error))
        return false;
    // The snapshot is left alone here; the worker's reopen publishes whatever disc is found.
    QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->CloseTray(); }, Qt::QueuedConnection);
    return true;
}
