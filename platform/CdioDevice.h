#pragma once

#include "platform/CdDevice.h"

#include <QMutex>
#include <QThread>

class TCdioWorker;

// The machine's CD drives through libcdio: drives as the system lists them
// ("/dev/sr0", …), the table of contents, tray and media changes; audio is
// read digitally with libcdio-paranoia and played through Qt Multimedia's
// audio sink. All drive work runs on a thread of its own, which also polls the
// drive for discs coming and going; the calls here only post requests and
// answer from what that thread last learned.
class TCdioDevice : public ICdDevice {
public:
    TCdioDevice();
    ~TCdioDevice() override;

    QStringList Drives() const override;
    bool IsCdDrive(const QString &drive) const override;
    QStringList OtherDrives() const override;
    bool Open(const QString &drive, QString *error) override;
    QString Drive() const override;
    bool Mode(TCdMode &mode, QString *error) override;
    bool ReadToc(TCdToc &toc, QString *error) override;
    bool Position(qint64 &ms, QString *error) override;
    bool Seek(qint64 ms, QString *error) override;
    bool Play(QString *error) override;
    bool Stop(QString *error) override;
    bool Pause(QString *error) override;
    bool Resume(QString *error) override;
    bool Eject(QString *error) override;
    bool CloseTray(QString *error) override;
    quint64 MediaGeneration() const override;
    // The drive thread has listed the machine's drives once.
    bool Scanned() const;

    // What the drive thread found; written by it, read by the calls above.
    struct TSnapshot {
        QStringList drives;
        QStringList otherDrives;
        QString drive;
        bool opened = false;
        bool scanned = false;  // the drive list was read once
        TCdToc toc;
        bool hasToc = false;
        TCdMode mode = TCdMode::NotReady;
        qint64 position = 0;
        quint64 generation = 0;
    };

private:
    bool NeedDrive(QString *error) const;

    mutable QMutex m_mutex;
    TSnapshot m_snap;
    QThread m_thread;
    TCdioWorker *m_worker = nullptr;

    friend class TCdioWorker;
};
