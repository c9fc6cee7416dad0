#pragma once

#include "browser/BrowserContext.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QAction;

// The browser's stealth drive commands: New, Open, the recent drives (at
// most nine, kept in the settings), Close with one item per open drive, the
// drives reopened at start from "Stealth.Dir" and written there at exit, a
// ".spf" file opened from the list, and the drive properties window.
class TStealthCommands : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRecent = 9;

    explicit TStealthCommands(IBrowserContext &context);
    ~TStealthCommands() override;

    // "&New Stealth Drive...": asks for the file and a password twice.
    void NewDrive();
    // "&Open Stealth Drive...": asks for the file, then opens it.
    void OpenDrive();
    // An existing container chosen in the list or the file dialog.
    void OpenFile(const QString &containerPath);
    // A click in "&Recent Stealth Files".
    void OpenRecent(const QString &containerPath);
    // Opens a closed drive for another window (the slide show); true when
    // the drive is open afterwards.
    bool OpenForPath(const QString &containerPath);
    // A sub-item of "&Close Stealth Drive".
    void CloseDrive(int driveId);
    // "Pr&operties" of a drive's top node.
    void ShowDriveProperties();

    // The drives of "Stealth.Dir", opened at start.
    void LoadDrivesAtStart();
    // Writes the open drives to "Stealth.Dir" (an empty file when none is open).
    void SaveOpenDrives();
    // At exit, after SaveOpenDrives: every drive closed in the order it was
    // opened, so each container is left closed properly.
    void CloseAllDrives();

    QStringList RecentFiles() const { return m_recent; }
    static QString StealthDirFile();

private:
    // Mounts the drive and gives it its menu item and recent entry; on any
    // failure nothing of it stays.
    void Mount(const QString &containerPath, const QString &password, bool create);
    void AddCloseItem(int driveId, const QString &containerPath);
    void SelectDriveRoot(int driveId);
    void AddRecent(const QString &containerPath);
    void LoadRecent();
    void SaveRecent() const;
    void FillRecentMenu();
    void CreateDrive(const QString &containerPath);

    IBrowserContext &m_ctx;
    QStringList m_recent;
};
