#pragma once

#include "platform/CdDevice.h"

#include <QHash>
#include <QSet>

// A CD drive in memory with a disc, a tray and a clock that moves only when
// told (`Advance`). Any operation can be made to fail. Used by the tests and
// wherever a player must run without hardware.
class TSimulatedCdDevice : public ICdDevice {
public:
    enum class TOp { Open, Mode, ReadToc, Position, Seek, Play, Stop, Pause, Resume, Eject, CloseTray };

    TSimulatedCdDevice();

    // The machine: its CD drives and the other drives it has.
    void SetDrives(const QStringList &cdDrives, const QStringList &otherDrives = {});
    // Puts a disc of these track lengths in the tray and closes it; track 1
    // starts at `leadIn`.
    void InsertDisc(const QList<qint64> &trackLengths, qint64 leadIn = 0);
    // A disc with this table of contents, as it is, damaged or not.
    void InsertToc(const TCdToc &toc);
    void RemoveDisc();
    // The drive disappears (unplugged) or comes back.
    void SetDriveGone(bool gone);
    // While playing, the position moves on by `ms`; the drive stops at the end.
    void Advance(qint64 ms);
    // The next calls of `op` fail with `error` until cleared.
    void Fail(TOp op, const QString &error = QStringLiteral("The device failed."));
    void ClearFailures();

    bool TrayOpen() const { return m_trayOpen; }
    TCdMode CurrentMode() const { return m_mode; }
    qint64 CurrentPosition() const { return m_position; }
    int Count(TOp op) const { return m_counts.value(int(op)); }

    QStringList Drives() const override { return m_cdDrives; }
    bool IsCdDrive(const QString &drive) const override { return m_cdDrives.contains(drive); }
    QStringList OtherDrives() const override { return m_otherDrives; }
    bool Open(const QString &drive, QString *error) override;
    QString Drive() const override { return m_drive; }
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
    quint64 MediaGeneration() const override { return m_generation; }

private:
    bool Enter(TOp op, QString *error);
    bool Ready() const;

    QStringList m_cdDrives, m_otherDrives;
    QString m_drive;
    bool m_opened = false;
    bool m_gone = false;
    bool m_trayOpen = false;
    bool m_hasDisc = false;
    TCdToc m_toc;
    TCdMode m_mode = TCdMode::NotReady;
    qint64 m_position = 0;
    quint64 m_generation = 0;
    QHash<int, QString> m_failures;
    QHash<int, int> m_counts;
};
