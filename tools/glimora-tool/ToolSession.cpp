#include "tools/glimora-tool/ToolSession.h"
#include "platform/NativeNames.h"
#include "stealth/StealthErrors.h"

#include "tools/glimora-tool/ToolCodes.h"

#include "filesys/FSItem.h"
#include "filesys/NSFileSystem.h"
#include "filesys/PathUtils.h"
#include "stealth/DriveLifeCycle.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {
class TQuietProgress : public IFileOpProgress {
public:
    void SetPaths(const QString &, const QString &) override {}
    void StepIt() override {}
    bool Cancelled() const override { return false; }
};

// Reads one line from the terminal with echo off, echo restored after.
QString ReadWithoutEcho(const QString &prompt)
{
    std::fputs(prompt.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    termios saved{};
    const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool got = bool(std::getline(std::cin, line));
    if (terminal)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    if (!got)
        throw EToolUsage(QStringLiteral("no password was typed"));
    const QString text = QString::fromLocal8Bit(line.data(), qsizetype(line.size()));
    std::fill(line.begin(), line.end(), '\0');
    return text;
}
} // namespace

// ------------------------------------------------------------------ passwords

QString TPasswordSource::Read(const QString &prompt)
{
    if (!m_fromStdin) {
        // Never read a password from a pipe by surprise: a script says so.
        if (!::isatty(STDIN_FILENO))
            throw EToolUsage(QStringLiteral("standard input is not a terminal; give the password with --password-stdin"));
        return ReadWithoutEcho(prompt);
    }
    std::string line;
    if (!std::getline(std::cin, line))
        throw EToolUsage(QStringLiteral("no password line on standard input"));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const QString text = QString::fromUtf8(line.data(), qsizetype(line.size()));
    std::fill(line.begin(), line.end(), '\0');
    return text;
}

// ------------------------------------------------------------------ session

int TToolSession::TToolFileOpUI::Overwrite(IFSItem *, IFSItem *existing, bool, QString &)
{
    if (overwrite)
        return foYesToAll;
    refusal = QStringLiteral("%1 already exists.").arg(existing->GetPath());
    return foCancel;
}

std::unique_ptr<IFileOpProgress> TToolSession::TToolFileOpUI::CreateProgress(TFileOpMode, const QString &, bool,
                                                                             const QString &, int)
{
    return std::make_unique<TQuietProgress>();
}

TToolSession::TToolSession(bool overwrite, bool passwordStdin) : m_passwords(passwordStdin)
{
    m_ui.overwrite = overwrite;
    SetFileOpUI(&m_ui);
    // The tool runs no event loop, so changes on the disk would never be
    // delivered.
    TNSFileSystem::Create(TNSFileSystem::TChangeWatch::None);
}

TToolSession::~TToolSession()
{
    // Drives first: each writes its header and lets go of its container.
    for (const TIntf<TCFileSystem> &drive : MountedStealthDrives()) {
        try {
            Registry().Unmount(drive.get());
        } catch (...) {
            // The next open sees an improper shut-down; nothing is lost.
        }
    }
    TNSFileSystem::Destroy();
    SetFileOpUI(nullptr);
}

QString TToolSession::AbsolutePath(const QString &arg)
{
    // The current folder by its bytes: QDir::current() would lose those that are no UTF-8.
    const QString abs = QDir::isAbsolutePath(arg) ? arg : NativeNames::CurrentFolder() + QLatin1Char('/') + arg;
    return NormalizePath(QDir::cleanPath(abs));
}

QString TToolSession::ContainerOf(const QString &absolutePath)
{
    for (qsizetype i = absolutePath.indexOf(QLatin1Char('?')); i > 0;
         i = absolutePath.indexOf(QLatin1Char('?'), i + 1)) {
        if (i + 1 < absolutePath.size() && absolutePath.at(i + 1) != QLatin1Char('/'))
            continue;
        const QString candidate = absolutePath.left(i);
        struct stat st;
        if (::stat(NativeNames::Encode(candidate).constData(), &st) == 0 && S_ISREG(st.st_mode))
            return candidate;
    }
    return QString();
}

bool TToolSession::Exists(const QString &path)
{
    struct stat st;
    return ::lstat(NativeNames::Encode(path).constData(), &st) == 0;
}

QString TToolSession::Path(const QString &arg)
{
    const QString path = AbsolutePath(arg);
    if (Registry().IsStealthPath(path))
        return path;
    const QString container = ContainerOf(path);
    if (!container.isEmpty()) {
        const QString password =
            m_passwords.Read(QStringLiteral("Password for %1: ").arg(Shown(QFileInfo(container).fileName())));
        TIntf<TCFileSystem> drive = OpenStealthDrive(container, password);
        if (drive->ReadOnly())
            std::fprintf(stderr, "%s: %s\n", Shown(QFileInfo(container).fileName()).toLocal8Bit().constData(),
                         DamagedDriveText().toLocal8Bit().constData());
    }
    return path;
}

int UsageError(QTextStream &err, const QString &text, const QString &usage)
{
    err << "glimora-tool: " << Shown(text) << "\n" << usage;
    return ToolCodes::kUsage;
}

int RunCommand(QTextStream &err, const QString &usage, const std::function<int()> &body)
{
    try {
        return body();
    } catch (const EToolUsage &e) {
        return UsageError(err, e.Message(), usage);
    } catch (const Exception &e) {
        err << Shown(e.Message()) << '\n';
    } catch (const std::exception &e) {
        err << e.what() << '\n';
    }
    return ToolCodes::kFailed;
}
