#include "tools/glimora-tool/SpfCommands.h"
#include "tools/glimora-tool/ToolCodes.h"

#include "stealth/CompoundDisk.h"
#include "stealth/CFileSystem.h"
#include "stealth/ContainerCheck.h"
#include "stealth/ContainerRepair.h"
#include "stealth/ContentCheck.h"
#include "tools/glimora-tool/ToolSession.h"

#include <QFileInfo>

namespace {

using namespace ToolCodes;

const QString kOverwrite = QStringLiteral("--overwrite");

struct TSpfArgs {
    QString verb;
    QString file;
    bool passwordStdin = false;
    bool overwrite = false;
};

int UsageError(QTextStream &err, const QString &text)
{
    return ::UsageError(err, text, SpfCommands::Usage());
}

// A new password: one line of standard input, or typed twice on the terminal.
bool NewPassword(TPasswordSource &source, const QString &what, QString &password, QTextStream &err)
{
    password = source.Read(QStringLiteral("%1: ").arg(what));
    if (source.FromStdin())
        return true;
    if (source.Read(QStringLiteral("Verify %1: ").arg(what.toLower())) == password)
        return true;
    err << "The passwords do not match.\n";
    return false;
}

int Create(const TSpfArgs &a, QTextStream &err)
{
    // A container holds pictures nobody else has: it is never replaced
    // unless asked to.
    if (TToolSession::Exists(a.file) && !a.overwrite) {
        err << Shown(a.file) << " already exists.\n";
        return kFailed;
    }
    TPasswordSource source(a.passwordStdin);
    QString password;
    if (!NewPassword(source, QStringLiteral("New password"), password, err))
        return kFailed;
    TIntf<TCompoundDisk> disk(new TCompoundDisk);
    disk->Create(a.file, password);
    disk->Close();
    return kOk;
}

int Passwd(const TSpfArgs &a, QTextStream &err)
{
    TPasswordSource source(a.passwordStdin);
    const QString old = source.Read(QStringLiteral("Old password: "));
    TIntf<TCompoundDisk> disk(new TCompoundDisk);
    disk->Open(a.file, old);
    QString password;
    if (!NewPassword(source, QStringLiteral("New password"), password, err)) {
        disk->Close();
        return kFailed;
    }
    disk->SetPassword(password);
    disk->Close();
    return kOk;
}

int Check(const TSpfArgs &a, QTextStream &out)
{
    TPasswordSource source(a.passwordStdin);
    TIntf<TCFileSystem> fs = TCFileSystem::Open(a.file, source.Read(QStringLiteral("Password: ")), false);
    std::vector<TCheckFinding> findings;
    try {
        findings = CheckContainer(fs->Disk());
        for (TCheckFinding &f : CheckContents(*fs))
            findings.push_back(std::move(f));
    } catch (...) {
        fs->Close();
        throw;
    }
    fs->Close();
    for (const TCheckFinding &f : findings)
        out << CheckIssueName(f.Issue) << '\t' << Shown(f.Text) << '\n';
    if (findings.empty()) {
        out << "sound\n";
        return kOk;
    }
    return kFailed;
}

// Refused like every open while another program holds the container.
int Repair(const TSpfArgs &a, QTextStream &out)
{
    TPasswordSource source(a.passwordStdin);
    TIntf<TCompoundDisk> disk(new TCompoundDisk);
    disk->Open(a.file, source.Read(QStringLiteral("Password: ")));
    TRepairReport report;
    try {
        report = RepairContainer(*disk, [&out](const QString &path) {
            // Named before it goes, so that a kill cannot drop it unsaid.
            out << "dropped\t" << path << '\n';
            out.flush();
        });
    } catch (...) {
        disk->Close();
        throw;
    }
    disk->Close();
    out << "repaired\t" << report.FreeBlocks << " free blocks\n";
    return kOk;
}

} // namespace

namespace SpfCommands {

bool Handles(const QString &command)
{
    return command == QLatin1String("spf");
}

QString Usage()
{
    return QStringLiteral(
        "Stealth drive commands (passwords asked on the terminal, or one per line of\n"
        "standard input with --password-stdin):\n"
        "  spf create [--overwrite] FILE    make a new empty container\n"
        "  spf passwd FILE                  change its password (old, then new)\n"
        "  spf check FILE                   walk every chain and the free list; prints\n"
        "                                   ISSUE<TAB>TEXT per finding, or \"sound\"\n"
        "  spf repair FILE                  drop entries whose chain is broken (printed as\n"
        "                                   dropped<TAB>PATH), free every block no chain\n"
        "                                   reaches and rebuild the free list\n");
}

int Run(const QStringList &args, QTextStream &out, QTextStream &err)
{
    TSpfArgs a;
    QStringList positional;
    for (const QString &arg : args) {
        if (arg == kPasswordStdin)
            a.passwordStdin = true;
        else if (arg == kOverwrite)
            a.overwrite = true;
        else if (arg.startsWith(QLatin1String("--")))
            return UsageError(err, QStringLiteral("unknown option '%1'").arg(arg));
        else
            positional << arg;
    }
    if (positional.size() != 2)
        return UsageError(err, QStringLiteral("spf takes a command and one FILE"));
    a.verb = positional[0];
    a.file = TToolSession::AbsolutePath(positional[1]);
    if (a.overwrite && a.verb != QLatin1String("create"))
        return UsageError(err, QStringLiteral("--overwrite belongs to spf create"));
    const int code = RunCommand(err, SpfCommands::Usage(), [&]() -> int {
        if (a.verb == QLatin1String("create"))
            return Create(a, err);
        if (a.verb == QLatin1String("passwd"))
            return Passwd(a, err);
        if (a.verb == QLatin1String("check"))
            return Check(a, out);
        if (a.verb == QLatin1String("repair"))
            return Repair(a, out);
        return -1; // not a command of this group
    });
    if (code >= 0)
        return code;
    return UsageError(err, QStringLiteral("unknown spf command '%1'").arg(a.verb));
}

} // namespace SpfCommands
