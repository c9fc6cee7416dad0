/*
 * Manages stealth drives, the password-opened picture containers that are mounted into the file
 * system registry. It handles creating and opening them, closing one or all of them, the File
 * menu's recent and close lists, and the list of drives kept for the next start. Every successful
 * open or create goes through Mount. Mount records the container in the recent list and adds a
 * close item, and unmounts the drive again if that bookkeeping throws. The recent list is kept
 * both in m_recent and in settings under kRecentKey, newest first, with at most kMaxRecent
 * entries. While this object exists, OpenForPath is the opener used for a path inside a closed
 * drive.
 */
#include "browser/StealthCommands.h"

#include "base/Messages.h"
#include "browser/CommandGuards.h"
#include "dialogs/DialogProvider.h"
#include "dialogs/DrivePropertiesDialog.h"
#include "dialogs/StealthFileDialog.h"
#include "filesys/FileSystem.h"
#include "platform/Paths.h"
#include "services/ErrorLog.h"
#include "services/Preferences.h"
#include "stealth/DriveLifeCycle.h"
#include "stealth/DriveOpening.h"
#include "widgets/DirTreeView.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QString kBrowserKey = QStringLiteral("Browser\\");
const QString kRecentKey = QStringLiteral("Browser\\Recent Stealth Files\\");
// The folder last used in the stealth file dialogs; New and Open share it.
const QString kDirLocation = QStringLiteral("Stealth Dir Location");

// Makes the path absolute and removes ".", ".." and doubled separators, so the paths given to
// FindStealthDriveOf here have one form.
QString CleanPath(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// New drives start in the user's Pictures folder, or in the home folder when Pictures is not a
// directory.
QString DefaultNewFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return QFileInfo(pictures).isDir() ? pictures : Paths::HomeFolder();
}

// Open starts in the program's start folder, or in the home folder when the start folder is not a
// directory.
QString DefaultOpenFolder()
{
    const QString start = Preferences().General->StartFolder;
    return QFileInfo(start).isDir() ? start : Paths::HomeFolder();
}

} // namespace

TStealthCommands::TStealthCommands(IBrowserContext &context) : QObject(context.Window()), m_ctx(context)
{
    TBrowserActions &a = m_ctx.Actions();
    // Pairs each menu item with the member function it runs. Absent items are skipped.
    const struct {
        QAction *act;
        void (TStealthCommands::*command)();
    } items[] = {
        {a.Action(QStringLiteral("mnuMain_File_NewStealth")), &TStealthCommands::NewDrive},
        {a.Action(QStringLiteral("mnuMain_File_OpenStealth")), &TStealthCommands::OpenDrive},
        {a.popDirectory_Properties, &TStealthCommands::ShowDriveProperties},
        {a.mnuFolder_Properties, &TStealthCommands::ShowDriveProperties},
    };
    for (const auto &item : items) {
        if (!item.act)
            continue;
        TakeOverCommand(item.act);
        connect(item.act, &QAction::triggered, this, item.command);
    }
    // The recent list is read and its menu filled before any drive is opened.
    LoadRecent();
    FillRecentMenu();
    // The registered opener is cleared again in the destructor, so it never refers to a deleted
    // object.
    SetDriveOfPathOpener([this](const QString &containerPath) { return OpenForPath(containerPath); });
}

TStealthCommands::~TStealthCommands()
{
    SetDriveOfPathOpener(nullptr);
}

// Stealth.Dir in the data folder lists the drives that were open at exit, one per line.
QString TStealthCommands::StealthDirFile() { return Paths::DataFolder() + QStringLiteral("/Stealth.Dir"); }

// ================================================================ opening

void TStealthCommands::Mount(const QString &containerPath, const QString &password, bool create)
{
    // With create a new container is made; otherwise the existing one is opened with password. The
    // menus and the tree are touched only after the drive exists.
    TIntf<TCFileSystem> drive = create ? TCFileSystem::Create(containerPath, password)
                                       : OpenStealthDrive(containerPath, password);
    try {
        AddRecent(drive->ContainerPath());
        AddCloseItem(drive->GetDriveId(), drive->ContainerPath());
        m_ctx.Tree()->SortAll();
    } catch (...) {
        // A drive the menus do not know is not left open.
        if (TFileSystem *registry = TFileSystem::Instance())
            registry->Unmount(drive.get());
        throw;
    }
    // Opening a drive beeps and selects its root, except while the first show of the window is
    // still pending. A created drive is selected by CreateDrive instead.
    if (!create && !m_ctx.FirstShowPending()) {
        ShowStatus(QStringLiteral("Stealth drive opened"), mbDefaultBeep);
        SelectDriveRoot(drive->GetDriveId());
    }
}

// The item's data holds the drive id, which CloseDrive uses to find and remove it. Adding an item
// enables the Close submenu.
void TStealthCommands::AddCloseItem(int driveId, const QString &containerPath)
{
    QMenu *menu = m_ctx.Actions().mnuFile_CloseStealth;
    auto *item = new QAction(QFileInfo(containerPath).fileName(), menu);
    item->setObjectName(QStringLiteral("mnuCloseStealth%1").arg(driveId));
    item->setData(driveId);
    connect(item, &QAction::triggered, this, [this, driveId] { CloseDrive(driveId); });
    menu->addAction(item);
    menu->menuAction()->setEnabled(true);
}

void TStealthCommands::SelectDriveRoot(int driveId)
{
    if (TQvTreeNode *node = m_ctx.Tree()->RootOfFileSystem(driveId)) {
        m_ctx.Tree()->SetSelected(node);
        m_ctx.Tree()->scrollToItem(node);
    }
}

// A cancelled dialog changes nothing. A chosen file's folder is remembered for the next dialog.
void TStealthCommands::OpenDrive()
{
    Guarded("Global", [this] {
        const QString folder = ReadSettingString(kBrowserKey, kDirLocation, DefaultOpenFolder());
        const QString file = ChooseStealthFile(m_ctx.Window(), TStealthFileDialogKind::Open, folder);
        if (file.isEmpty())
            return;
        WriteSettingString(kBrowserKey, kDirLocation, QFileInfo(file).absolutePath());
        OpenFile(file);
    });
}

// A container that is already open only gets a message. OpenWithPasswordAttempts runs Mount with
// each password it gets. Of its outcomes, only WrongPassword is reported here, as an error.
void TStealthCommands::OpenFile(const QString &containerPath)
{
    Guarded("Global", [&] {
        const QString path = CleanPath(containerPath);
        if (FindStealthDriveOf(path)) {
            ShowInfo(QStringLiteral("This stealth drive is already open."));
            return;
        }
        const TDriveOpenOutcome outcome = OpenWithPasswordAttempts(
            path, [&](const QString &password) { Mount(path, password, false); });
        if (outcome == TDriveOpenOutcome::WrongPassword)
            ShowError(QStringLiteral("Invalid Stealth Password"));
    });
}

// Works like OpenFile, with two differences. A missing file is reported before any prompt. A wrong
// password goes to the status line with a beep rather than to an error box.
void TStealthCommands::OpenRecent(const QString &containerPath)
{
    Guarded("Global", [&] {
        const QString path = CleanPath(containerPath);
        if (!QFileInfo(path).isFile()) {
            ShowInfo(QStringLiteral("I cannot find the file '") + path + QStringLiteral("'.\r\rThe stealth drive was not loaded."));
            return;
        }
        if (FindStealthDriveOf(path)) {
            ShowInfo(QStringLiteral("This stealth drive is already open."));
            return;
        }
        const TDriveOpenOutcome outcome = OpenWithPasswordAttempts(
            path, [&](const QString &password) { Mount(path, password, false); });
        if (outcome == TDriveOpenOutcome::WrongPassword)
            ShowStatus(QStringLiteral("Incorrect password. Stealth file not loaded."), mbInformationBeep);
    });
}

// Returns true at once when the drive is already open. Otherwise it goes through OpenRecent and
// returns whether the drive is open afterwards, so a cancel or a wrong password gives false.
bool TStealthCommands::OpenForPath(const QString &containerPath)
{
    const QString path = CleanPath(containerPath);
    if (FindStealthDriveOf(path))
        return true;
    OpenRecent(path);
    return bool(FindStealthDriveOf(path));
}

// List painting is suspended around the unmount. A failed unmount is reported, and the menu item
// for driveId is still removed. The submenu is disabled once it is empty, and the status message
// appears even when no drive had that id.
void TStealthCommands::CloseDrive(int driveId)
{
    m_ctx.SuspendListPainting();
    try {
        if (TIntf<TCFileSystem> drive = FindStealthDrive(driveId))
            if (TFileSystem *registry = TFileSystem::Instance())
                registry->Unmount(drive.get());
    } catch (const std::exception &e) {
        ReportException(QStringLiteral("Close Stealth Drive"), e);
    }
    QMenu *menu = m_ctx.Actions().mnuFile_CloseStealth;
    for (QAction *item : menu->actions())
        if (item->data().toInt() == driveId) {
            menu->removeAction(item);
            item->deleteLater();
        }
    menu->menuAction()->setEnabled(!menu->actions().isEmpty());
    m_ctx.ResumeListPainting("Close Stealth Drive");
    ShowStatus(QStringLiteral("Stealth Drive Closed"), mbDefaultBeep);
}

// ================================================================ creating

void TStealthCommands::NewDrive()
{
    Guarded("Global", [this] {
        ShowInfo(QStringLiteral("It is recommended that you back up your files prior to using the Stealth Drive"));
        const QString folder = ReadSettingString(kBrowserKey, kDirLocation, DefaultNewFolder());
        const QString file = ChooseStealthFile(m_ctx.Window(), TStealthFileDialogKind::New, folder,
                                               QStringLiteral("New Stealth Drive.spf"));
        if (file.isEmpty())
            return;
        CreateDrive(CleanPath(file));
    });
}

// The checks run in order: in use, existing file, first password, second password, match. Failing
// any of them returns before anything is written.
void TStealthCommands::CreateDrive(const QString &path)
{
    // A container in use is never replaced; another one only when the user
    // says so a second time, knowing what it holds.
    if (ContainerInUse(path)) {
        ShowInfo(QStringLiteral("The stealth drive '") + path
                 + QStringLiteral("' is in use.\r\rClose it before replacing it."));
        return;
    }
    // existed is kept so that the cleanup after a failed Mount also removes a file that was there
    // before.
    const bool existed = QFileInfo::exists(path);
    if (existed
        && !AskYesNo(path + QStringLiteral(" already exists. Replacing it destroys every picture stored in it."),
                     QString(), false))
        return;
    QString first;
    if (!AskDrivePassword(QStringLiteral("Password"), first))
        return;
    QString second;
    if (!AskDrivePassword(QStringLiteral("Verify Password"), second))
        return;
    if (first != second) {
        ShowInfo(QStringLiteral("The passwords do not match.\r\rAborting new stealth drive."));
        return;
    }
    try {
        Mount(path, first, true);
    } catch (...) {
        // A container that could not be made is not left half written.
        if (!FindStealthDriveOf(path) && (existed || QFileInfo::exists(path)))
            QFile::remove(path);
        throw;
    }
    // The folder is remembered only after a successful create.
    WriteSettingString(kBrowserKey, kDirLocation, QFileInfo(path).absolutePath());
    if (TIntf<TCFileSystem> drive = FindStealthDriveOf(path)) {
        ShowStatus(QStringLiteral("Stealth drive created"), mbDefaultBeep);
        SelectDriveRoot(drive->GetDriveId());
    }
}

// ============================================================ recent drives

void TStealthCommands::LoadRecent()
{
    // Slots 1 … kMaxRecent are read. Empty and repeated entries are dropped, so 1=a, 2=a, 3=b
    // gives [a, b].
    m_recent.clear();
    for (int i = 1; i <= kMaxRecent; ++i) {
        const QString path = ReadSettingString(kRecentKey, QString::number(i), QString());
        if (!path.isEmpty() && !m_recent.contains(path))
            m_recent << path;
    }
}

void TStealthCommands::SaveRecent() const
{
    // Every slot up to kMaxRecent is written. Slots past the list's end get QString() from
    // value(), which clears entries left from a longer list.
    for (int i = 1; i <= kMaxRecent; ++i)
        WriteSettingString(kRecentKey, QString::number(i), m_recent.value(i - 1));
}

// Moves the path to the front or inserts it there, then trims the list to kMaxRecent; [a, b, c]
// plus b gives [b, a, c]. Settings and menu are updated right away.
void TStealthCommands::AddRecent(const QString &containerPath)
{
    m_recent.removeAll(containerPath);
    m_recent.prepend(containerPath);
    while (m_recent.size() > kMaxRecent)
        m_recent.removeLast();
    SaveRecent();
    FillRecentMenu();
}

void TStealthCommands::FillRecentMenu()
{
    QMenu *menu = m_ctx.Actions().mnuFile_RecentStealth;
    // All old items are removed and deleted later before the list is rebuilt.
    for (QAction *old : menu->actions()) {
        menu->removeAction(old);
        old->deleteLater();
    }
    for (int i = 0; i < m_recent.size(); ++i) {
        const QString path = m_recent.at(i);
        QString shown = path;
        // A "&" in the path is doubled so that it shows as itself. The leading "&1" … "&n" gives
        // each item its number as a mnemonic.
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        auto *item = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shown), menu);
        item->setObjectName(QStringLiteral("mnuRecentStealth%1").arg(i + 1));
        item->setData(path);
        connect(item, &QAction::triggered, this, [this, path] { OpenRecent(path); });
        menu->addAction(item);
    }
    menu->menuAction()->setEnabled(!m_recent.isEmpty());
}

// ======================================================== start and exit

void TStealthCommands::LoadDrivesAtStart()
{
    // A missing or unreadable Stealth.Dir opens nothing.
    QFile file(StealthDirFile());
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        // Both CR LF and LF line ends are handled.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Each line is a drive name: the container path and "?".
        if (line.endsWith(QLatin1Char('?')))
            line.chop(1);
        if (line.isEmpty())
            continue;
        // A container gone ends the list: what follows is not opened either.
        if (!QFileInfo(line).isFile())
            break;
        try {
            // A drive that is already open is skipped and the next line is read.
            if (FindStealthDriveOf(line))
                continue;
            const TDriveOpenOutcome outcome = OpenWithPasswordAttempts(
                line, [&](const QString &password) { Mount(line, password, false); });
            if (outcome == TDriveOpenOutcome::WrongPassword)
                ShowInfo(QStringLiteral("Invalid stealth drive password.\r\rStealth drive '") + line
                         + QStringLiteral("' will not be loaded."));
        } catch (const std::exception &e) {
            // One drive that cannot be opened keeps none of the others shut.
            ReportException(QStringLiteral("Load Stealth Drives"), e);
        }
    }
}

void TStealthCommands::SaveOpenDrives()
{
    QStringList names;
    // A drive whose name cannot be read is left out, and the others are still written. With no
    // drive open, an empty list is written.
    for (const TIntf<TCFileSystem> &drive : MountedStealthDrives()) {
        try {
            names << drive->GetName();
        } catch (const std::exception &) {
        }
    }
    Paths::EnsureDataFolder();
    // QSaveFile replaces Stealth.Dir only on commit, so a failed write leaves the old list in
    // place.
    QSaveFile file(StealthDirFile());
    if (!file.open(QIODevice::WriteOnly))
        return;
    for (const QString &name : names)
        file.write(name.toUtf8() + '\n');
    file.commit();
}

// Without a registry nothing is unmounted and the menu stays as it is. Otherwise a failed unmount
// is reported and the loop goes on with the next drive, and afterwards every Close item is
// removed.
void TStealthCommands::CloseAllDrives()
{
    TFileSystem *registry = TFileSystem::Instance();
    if (!registry)
        return;
    for (const TIntf<TCFileSystem> &drive : MountedStealthDrives()) {
        try {
            registry->Unmount(drive.get());
        } catch (const std::exception &e) {
            ReportException(QStringLiteral("Close Stealth Drive"), e);
        }
    }
    QMenu *menu = m_ctx.Actions().mnuFile_CloseStealth;
    for (QAction *item : menu->actions()) {
        menu->removeAction(item);
        item->deleteLater();
    }
}

// ============================================================= properties

void TStealthCommands::ShowDriveProperties()
{
    // Only a top-level tree node that is a stealth drive opens the dialog. Any other node, or a
    // drive that its id does not find, does nothing.
    Guarded("popDirectory_PropertiesClick", [this] {
        TQvTreeNode *node = m_ctx.Tree()->Selected();
        IFSItem *item = node ? node->Item() : nullptr;
        if (!item || node->ParentNode() || !ItemAttributes(item, faStealth))
            return;
        TIntf<TCFileSystem> drive = FindStealthDrive(item->GetFileSystemId());
        if (!drive)
            return;
        TfrmProperties_Drives dlg(drive->GetDriveId(), m_ctx.Window());
        dlg.setWindowTitle(node->text(0) + QStringLiteral(" Properties"));
        dlg.SetPath(drive->ContainerPath());
        ExecDialog(dlg);
    });
}
