#include "tools/glimora-tool/ThumbCommands.h"
#include "tools/glimora-tool/ToolCodes.h"

#include "filesys/FSItem.h"
#include "pictures/MetaManager.h"
#include "pictures/QvMeta.h"
#include "pictures/TaskForm.h"
#include "services/Preferences.h"
#include "imagekit/ImageKit.h"
#include "tools/glimora-tool/ToolSession.h"

#include <QEventLoop>
#include <QRegularExpression>

#include <vector>

namespace {

using namespace ToolCodes;

int UsageError(QTextStream &err, const QString &text)
{
    return ::UsageError(err, text, ThumbCommands::Usage());
}

struct TCounts {
    int made = 0;
    int found = 0;
    int failed = 0;
};

// "96x96" -> 96, 96; false for anything else.
bool ParseSize(const QString &text, int &width, int &height)
{
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,4})[xX]([0-9]{1,4})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return false;
    width = m.captured(1).toInt();
    height = m.captured(2).toInt();
    return width > 0 && height > 0;
}

// The pictures of the folder, in the folder's order.
std::vector<TIntf<IFSItem>> PicturesOf(IFSItem &folder)
{
    folder.LoadFiles();
    std::vector<TIntf<IFSItem>> pictures;
    const TFSItemList *files = folder.GetFiles();
    for (int i = 0; files && i < files->Count(); ++i) {
        IFSItem *file = files->Item(i);
        if (file->GetAttributes(faImage) & faImage)
            pictures.emplace_back(file);
    }
    return pictures;
}

// "4" -> 4; false for anything but a whole number of 1 .. kMaxJobs.
constexpr int kMaxJobs = 256;
bool ParseJobs(const QString &text, int &jobs)
{
    static const QRegularExpression form(QStringLiteral("^[0-9]{1,3}$"));
    if (!form.match(text).hasMatch())
        return false;
    jobs = text.toInt();
    return jobs >= 1 && jobs <= kMaxJobs;
}

// `jobs` loaders of the dispatcher, each kept busy: a request is issued from
// every callback, as the browser keeps its pipeline full.
TCounts MakeThumbnails(const std::vector<TIntf<IFSItem>> &pictures, TQvMetaList &list, int jobs)
{
    TCounts counts;
    TTaskForm form;
    form.SetLoaderCount(jobs);
    QEventLoop loop;
    size_t next = 0;
    size_t done = 0;
    std::function<void()> requestNext;
    requestNext = [&] {
        if (next >= pictures.size())
            return;
        TIntf<IFSItem> item = pictures[next++];
        form.RequestMeta(&list, item, false, 0,
                         [&](TIntf<IQvMeta> meta, qint32) {
                             switch (meta ? form.LastMetaOutcome() : TMetaOutcome::NoRecord) {
                             case TMetaOutcome::Made: ++counts.made; break;
                             case TMetaOutcome::Found: ++counts.found; break;
                             case TMetaOutcome::Failed:
                             case TMetaOutcome::NoRecord: ++counts.failed; break;
                             }
                             if (++done == pictures.size())
                                 loop.quit();
                             else
                                 requestNext();
                         },
                         nullptr);
    };
    for (int i = 0; i < jobs; ++i)
        requestNext();
    if (!pictures.empty())
        loop.exec();
    return counts;
}

} // namespace

namespace ThumbCommands {

bool Handles(const QString &command) { return command == QLatin1String("thumbs"); }

QString Usage()
{
    return QStringLiteral(
        "Thumbnail commands:\n"
        "  thumbs [--size WxH] [--jobs N] FOLDER\n"
        "                                   make the records and thumbnails of the folder's\n"
        "                                   pictures as the browser does (default size: the\n"
        "                                   list view's, 96x96), with N loaders at once (1 to\n"
        "                                   256; default: one per processor core); prints\n"
        "                                   made=N found=N failed=N and exits 1 when a picture\n"
        "                                   failed\n"
        "FOLDER may lie inside a stealth drive (its thumbnails stay inside it);\n"
        "--password-stdin as above.\n");
}

int Run(const QStringList &args, QTextStream &out, QTextStream &err)
{
    const TBrowserPreferences defaults;
    int width = defaults.ThumbnailWidth();
    int height = defaults.ThumbnailHeight();
    int jobs = TTaskForm::DefaultLoaderCount();
    bool passwordStdin = false;
    bool flagsDone = false;
    QStringList paths;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (!flagsDone && a == QLatin1String("--")) {
            flagsDone = true;
        } else if (!flagsDone && a == kPasswordStdin) {
            passwordStdin = true;
        } else if (!flagsDone && (a == QLatin1String("--size") || a.startsWith(QLatin1String("--size=")))) {
            QString value;
            if (a.startsWith(QLatin1String("--size=")))
                value = a.mid(7);
            else if (i + 1 < args.size())
                value = args[++i];
            if (!ParseSize(value, width, height))
                return UsageError(err, QStringLiteral("--size takes WIDTHxHEIGHT, such as 96x96"));
        } else if (!flagsDone && (a == QLatin1String("--jobs") || a.startsWith(QLatin1String("--jobs=")))) {
            QString value;
            if (a.startsWith(QLatin1String("--jobs=")))
                value = a.mid(7);
            else if (i + 1 < args.size())
                value = args[++i];
            if (!ParseJobs(value, jobs))
                return UsageError(err, QStringLiteral("--jobs takes a number of loaders from 1 to %1").arg(kMaxJobs));
        } else if (!flagsDone && a.startsWith(QLatin1String("--"))) {
            return UsageError(err, QStringLiteral("unknown option '%1'").arg(a));
        } else {
            paths << a;
        }
    }
    if (paths.size() != 1)
        return UsageError(err, QStringLiteral("thumbs takes one FOLDER"));
    if (!ImgInit()) {
        err << "Unable to Init ImgMan.dll\n";
        return kFailed;
    }
    return RunCommand(err, ThumbCommands::Usage(), [&]() -> int {
        TToolSession session(false, passwordStdin);
        const QString path = session.Path(paths[0]);
        TIntf<IFSItem> folder = session.Registry().FindItem(path);
        if (!(folder->GetAttributes(faFolder) & faFolder)) {
            err << Shown(folder->GetPath()) << " is not a folder.\n";
            return kFailed;
        }
        // Pictures inside a stealth drive keep their records inside it: the
        // shared cache is not even opened for them.
        const bool shared = !session.Registry().IsStealthPath(path);
        if (shared)
            CreateMetaManager();
        TCounts counts;
        {
            TQvMetaList list(width, height);
            counts = MakeThumbnails(PicturesOf(*folder), list, jobs);
        }
        if (shared)
            FreeMetaManager();
        out << "made=" << counts.made << " found=" << counts.found << " failed=" << counts.failed << '\n';
        return counts.failed ? kFailed : kOk;
    });
}

} // namespace ThumbCommands
