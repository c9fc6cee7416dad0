#include "base/Version.h"
#include "platform/NativeNames.h"
#include "tools/glimora-tool/FileCommands.h"
#include "tools/glimora-tool/ImageCommands.h"
#include "tools/glimora-tool/MailCommands.h"
#include "tools/glimora-tool/MetaCommands.h"
#include "tools/glimora-tool/SpfCommands.h"
#include "tools/glimora-tool/ThumbCommands.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

// The command-line companion: file, drive and picture commands for scripts.
// Exit codes: 0 success, 1 an operation failed, 2 the command was misused.

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;

const char *const kUsage =
    "Usage: glimora-tool [--help] [--version] COMMAND [ARGS...]\n"
    "\n"
    "The command-line companion of Glimora, the picture collector.\n"
    "\n"
    "Options:\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n";

int Usage(QTextStream &out)
{
    out << kUsage << "\n" << FileCommands::Usage() << "\n" << SpfCommands::Usage() << "\n"
        << ImageCommands::Usage() << "\n" << ThumbCommands::Usage() << "\n" << MetaCommands::Usage() << "\n" << MailCommands::Usage();
    return kExitOk;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("glimora-tool"));
    QCoreApplication::setOrganizationName(QStringLiteral("Ostrevo"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    // Arguments by their bytes: a file name need not be UTF-8, and Qt's own
    // decoding would make two such names one.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << NativeNames::Decode(argv[i]);
    if (args.isEmpty()) {
        err << kUsage;
        return kExitUsage;
    }
    const QString command = args.first();
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help"))
        return Usage(out);
    if (command == QLatin1String("--version")) {
        out << "glimora-tool " << kGlimoraVersionNumber << Qt::endl;
        return kExitOk;
    }
    if (FileCommands::Handles(command))
        return FileCommands::Run(command, args.mid(1), out, err);
    if (SpfCommands::Handles(command))
        return SpfCommands::Run(args.mid(1), out, err);
    if (ImageCommands::Handles(command))
        return ImageCommands::Run(args.mid(1), out, err);
    if (MetaCommands::Handles(command))
        return MetaCommands::Run(command, args.mid(1), out, err);
    if (MailCommands::Handles(command))
        return MailCommands::Run(args.mid(1), out, err);
    if (ThumbCommands::Handles(command))
        return ThumbCommands::Run(args.mid(1), out, err);
    err << "glimora-tool: unknown command '" << NativeNames::Display(command) << "'\n" << kUsage;
    return kExitUsage;
}
