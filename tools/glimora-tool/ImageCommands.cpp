#include "tools/glimora-tool/ImageCommands.h"
#include "tools/glimora-tool/ToolCodes.h"

#include "filesys/FSItem.h"
#include "pictures/QvImage.h"
#include "imagekit/ImageKit.h"
#include "tools/glimora-tool/ToolSession.h"

#include <QFileInfo>

namespace {

using namespace ToolCodes;


int UsageError(QTextStream &err, const QString &text)
{
    return ::UsageError(err, text, ImageCommands::Usage());
}

// Loads the picture a command-line path names, disk or stealth drive.
void Load(TToolSession &session, const QString &arg, TQvImage &image)
{
    TIntf<IFSItem> item = session.Registry().FindItem(session.Path(arg));
    image.LoadFromItem(item.get());
}

int Info(TToolSession &session, const QStringList &paths, QTextStream &out, QTextStream &err)
{
    if (paths.size() != 1)
        return UsageError(err, QStringLiteral("image info takes one FILE"));
    // The headers say it all: a picture of 11585 x 11585 costs its file, not
    // the 2.4 GB its pixels would.
    TIntf<IFSItem> item = session.Registry().FindItem(session.Path(paths[0]));
    const QByteArray content = TQvImage::ReadContent(item.get());
    TImgInfo info;
    switch (ImgPingMem(content, QFileInfo(item->GetFileName()).suffix(), info)) {
    case TImgPing::Ok:
        break;
    case TImgPing::NotPicture:
        throw Exception(QStringLiteral("Failed open"));
    case TImgPing::Unreadable:
        throw Exception(QStringLiteral("Failed load"));
    }
    out << "width=" << info.width << " height=" << info.height << " bits=" << info.bits << " pages=" << info.pages
        << '\n';
    return kOk;
}

int Convert(TToolSession &session, const QStringList &paths, QTextStream &err)
{
    if (paths.size() != 2)
        return UsageError(err, QStringLiteral("image convert takes IN OUT"));
    TQvImage image;
    Load(session, paths[0], image);
    image.SaveToFile(session.Path(paths[1]));
    return kOk;
}

} // namespace

namespace ImageCommands {

bool Handles(const QString &command)
{
    return command == QLatin1String("image");
}

QString Usage()
{
    return QStringLiteral(
        "Picture commands:\n"
        "  image info FILE                  print width=W height=H bits=B pages=P\n"
        "  image convert IN OUT             save IN in the format of OUT's extension\n"
        "                                   (bmp, dcx, gif, jpg, jpeg, png, tif, tiff)\n"
        "FILE, IN and OUT may lie inside a stealth drive; --password-stdin as above.\n");
}

int Run(const QStringList &args, QTextStream &out, QTextStream &err)
{
    if (args.isEmpty())
        return UsageError(err, QStringLiteral("image needs a subcommand"));
    const QString sub = args.first();
    QStringList paths;
    bool passwordStdin = false;
    bool flagsDone = false;
    for (const QString &a : args.mid(1)) {
        if (!flagsDone && a == QLatin1String("--"))
            flagsDone = true;
        else if (!flagsDone && a == kPasswordStdin)
            passwordStdin = true;
        else if (!flagsDone && a.startsWith(QLatin1String("--")))
            return UsageError(err, QStringLiteral("unknown option '%1'").arg(a));
        else
            paths << a;
    }
    if (sub != QLatin1String("info") && sub != QLatin1String("convert"))
        return UsageError(err, QStringLiteral("unknown image command '%1'").arg(sub));
    if (!ImgInit()) {
        err << "Unable to Init ImgMan.dll\n";
        return kFailed;
    }
    return RunCommand(err, ImageCommands::Usage(), [&]() -> int {
        TToolSession session(false, passwordStdin);
        if (sub == QLatin1String("info"))
            return Info(session, paths, out, err);
        return Convert(session, paths, err);
    });
}

} // namespace ImageCommands
