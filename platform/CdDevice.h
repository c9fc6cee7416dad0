#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// An audio-CD drive as the player sees it: the machine's drives, the disc's
// table of contents, transport, position and the tray. Positions and lengths
// are milliseconds from the start of the disc. Every call returns at once: a
// device whose hardware is slow does that work on a thread of its own and
// answers from what it last learned (the drive counts as not ready meanwhile).
// Failures return false with the reason in `error`.

enum class TCdMode { NotReady, Stopped, Playing, Paused, Seeking, Open, Recording };

struct TCdTrack {
    qint64 start = 0;
    qint64 length = 0;
    bool audio = true;
};

struct TCdToc {
    QList<TCdTrack> tracks;
    qint64 length = 0;     // the disc's length
    bool HasAudio() const
    {
        for (const TCdTrack &t : tracks)
            if (t.audio)
                return true;
        return false;
    }
};

class ICdDevice {
public:
    virtual ~ICdDevice() = default;

    // The machine's CD drives ("/dev/sr0", …) in the system's order.
    virtual QStringList Drives() const = 0;
    virtual bool IsCdDrive(const QString &drive) const = 0;
    // The machine's other drives (disks), offered beside the CD drives.
    virtual QStringList OtherDrives() const { return {}; }

    // Makes `drive` the device's drive; the old one is let go.
    virtual bool Open(const QString &drive, QString *error) = 0;
    virtual QString Drive() const = 0;

    virtual bool Mode(TCdMode &mode, QString *error) = 0;
    // The table of contents of the disc in the drive; false without one.
    virtual bool ReadToc(TCdToc &toc, QString *error) = 0;
    virtual bool Position(qint64 &ms, QString *error) = 0;
    // Moves the play position; a playing drive goes on playing from there.
    virtual bool Seek(qint64 ms, QString *error) = 0;
    // Plays from the position to the end of the disc.
    virtual bool Play(QString *error) = 0;
    virtual bool Stop(QString *error) = 0;
    virtual bool Pause(QString *error) = 0;
    virtual bool Resume(QString *error) = 0;
    virtual bool Eject(QString *error) = 0;
    virtual bool CloseTray(QString *error) = 0;

    // Grows whenever the drive's disc may have changed (inserted, removed,
    // the table of contents newly read, the drive gone).
    virtual quint64 MediaGeneration() const = 0;
};
