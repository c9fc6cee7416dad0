#include "tools/glimora-tool/FileCommands.h"
#include "tools/glimora-tool/ToolCodes.h"

#include "filesys/FSErrors.h"
#include "filesys/FSItem.h"
#include "filesys/PathUtils.h"
#include "base/FileNames.h"
#include "tools/glimora-tool/ToolSession.h"

namespace {

using namespace ToolCodes;

struct TArgs {
    QStringList positional;
    QStringList flags;
};

// Splits flags (--x) from the other arguments; "--" ends the flags.
TArgs SplitArgs(const QStringList &args)
{
    TArgs out;
    bool flagsDone = false;
    for (const QString &a : args) {
        if (!flagsDone && a == QLatin1String("--"))
            flagsDone = true;
        else if (!flagsDone && a.startsWith(QLatin1String("--")))
            out.flags << a;
        else
            out.positional << a;
    }
    return out;
}

int UsageError(QTextStream &err, const QString &text)
{
    return ::UsageError(err, text, FileCommands::Usage());
}


bool PasswordStdin(const TArgs &a)
{
    return a.flags.contains(kPasswordStdin);
}

bool OnlyFlags(const TArgs &a, const QStringList &allowed, QTextStream &err)
{
    for (const QString &f : a.flags) {
        if (!allowed.contains(f)) {
            UsageError(err, QStringLiteral("unknown option '%1'").arg(f));
            return false;
        }
    }
    return true;
}

int Ls(const TArgs &a, QTextStream &out, QTextStream &err)
{
    if (!OnlyFlags(a, {kPasswordStdin}, err))
        return kUsage;
    if (a.positional.size() != 1)
        return UsageError(err, QStringLiteral("ls takes one PATH"));
    TToolSession session(false, PasswordStdin(a));
    TIntf<IFSItem> folder = session.Registry().FindItem(session.Path(a.positional[0]));
    if (!(folder->GetAttributes(faFolder) & faFolder)) {
        err << Shown(folder->GetPath()) << " is not a folder.\n";
        return kFailed;
    }
    folder->LoadFolders();
    folder->LoadFiles();
    const TFSItemList *folders = folder->GetFolders();
    const TFSItemList *files = folder->GetFiles();
    for (int i = 0; i < folders->Count(); ++i)
        out << "d\t" << Shown(folders->At(i).name) << '\n';
    for (int i = 0; i < files->Count(); ++i)
        out << "f\t" << files->Item(i)->GetSize() << '\t' << Shown(files->At(i).name) << '\n';
    return kOk;
}

int Transfer(const TArgs &a, bool move, QTextStream &err)
{
    if (!OnlyFlags(a, {QStringLiteral("--overwrite"), kPasswordStdin}, err))
        return kUsage;
    if (a.positional.size() < 2)
        return UsageError(err, QStringLiteral("%1 takes SRC... DESTFOLDER").arg(move ? "mv" : "cp"));
    TToolSession session(a.flags.contains(QLatin1String("--overwrite")), PasswordStdin(a));
    QStringList sources, targets;
    for (int i = 0; i + 1 < a.positional.size(); ++i)
        sources << session.Path(a.positional[i]);
    const QString dest = session.Path(a.positional.last());
    if (!session.Registry().IsFolder(dest)) {
        err << "Unable to find folder " << Shown(dest) << "\n";
        return kFailed;
    }
    for (const QString &src : sources)
        targets << (dest.endsWith(QLatin1Char('/')) ? dest : dest + QLatin1Char('/')) + ExtractFileName(src);
    const int wanted = sources.size();
    try {
        if (move)
            session.Registry().MoveFiles(sources, targets);
        else
            session.Registry().CopyFiles(sources, targets);
    } catch (const EFSysOperationAborted &e) {
        err << Shown(session.Refusal().isEmpty() ? e.Message() : session.Refusal()) << '\n';
        return kFailed;
    }
    if (sources.size() != wanted)
        return kFailed;
    return kOk;
}

int Rm(const TArgs &a, QTextStream &err)
{
    if (!OnlyFlags(a, {QStringLiteral("--permanent"), kPasswordStdin}, err))
        return kUsage;
    if (a.positional.isEmpty())
        return UsageError(err, QStringLiteral("rm takes PATH..."));
    TToolSession session(false, PasswordStdin(a));
    QStringList paths;
    for (const QString &p : a.positional)
        paths << session.Path(p);
    session.Registry().DeleteFiles(paths, !a.flags.contains(QLatin1String("--permanent")));
    return kOk;
}

int Mkdir(const TArgs &a, QTextStream &err)
{
    if (!OnlyFlags(a, {kPasswordStdin}, err))
        return kUsage;
    if (a.positional.size() != 1)
        return UsageError(err, QStringLiteral("mkdir takes one PATH"));
    TToolSession session(false, PasswordStdin(a));
    const QString path = session.Path(a.positional[0]);
    const QString name = ExtractFileName(path);
    if (!IsValidFileName(name)) {
        err << Shown(FileNameError(name)) << '\n';
        return kFailed;
    }
    TIntf<IFSItem> parent = session.Registry().FindItem(ExtractFileDir(path));
    parent->CreateFolder(name);
    return kOk;
}

int Rename(const TArgs &a, QTextStream &err)
{
    if (!OnlyFlags(a, {kPasswordStdin}, err))
        return kUsage;
    if (a.positional.size() != 2)
        return UsageError(err, QStringLiteral("rename takes PATH NEWNAME"));
    const QString newName = a.positional[1];
    if (!IsValidFileName(newName)) {
        err << Shown(FileNameError(newName)) << '\n';
        return kFailed;
    }
    TToolSession session(false, PasswordStdin(a));
    const QString path = session.Path(a.positional[0]);
    QStringList oldPaths{path};
    QStringList newPaths{ExtractFilePath(path) + newName};
    session.Registry().RenameFiles(oldPaths, newPaths);
    return oldPaths.size() == 1 ? kOk : kFailed;
}

} // namespace

namespace FileCommands {

bool Handles(const QString &command)
{
    static const QStringList kCommands = {"ls", "cp", "mv", "rm", "mkdir", "rename"};
    return kCommands.contains(command);
}

QString Usage()
{
    return QStringLiteral(
        "File commands:\n"
        "  ls PATH                          list a folder: d<TAB>NAME, f<TAB>SIZE<TAB>NAME\n"
        "  cp [--overwrite] SRC... FOLDER   copy files or folders into a folder\n"
        "  mv [--overwrite] SRC... FOLDER   move files or folders into a folder\n"
        "  rm [--permanent] PATH...         move to the trash (or delete for good)\n"
        "  mkdir PATH                       make a folder\n"
        "  rename PATH NEWNAME              give a file or folder a new name\n"
        "A PATH may lie inside a stealth drive: /home/ann/Private.spf?/Trips/Beach.jpg.\n"
        "Its password is asked on the terminal, or read from the next line of standard\n"
        "input with --password-stdin (one line per drive, in the order they are reached).\n");
}

int Run(const QString &command, const QStringList &args, QTextStream &out, QTextStream &err)
{
    const TArgs a = SplitArgs(args);
    const int code = RunCommand(err, FileCommands::Usage(), [&]() -> int {
        if (command == QLatin1String("ls"))
            return Ls(a, out, err);
        if (command == QLatin1String("cp"))
            return Transfer(a, false, err);
        if (command == QLatin1String("mv"))
            return Transfer(a, true, err);
        if (command == QLatin1String("rm"))
            return Rm(a, err);
        if (command == QLatin1String("mkdir"))
            return Mkdir(a, err);
        if (command == QLatin1String("rename"))
            return Rename(a, err);
        return -1; // not a command of this group
    });
    if (code >= 0)
        return code;
    return UsageError(err, QStringLiteral("unknown command '%1'").arg(command));
}

} // namespace FileCommands
