#include "tools/glimora-tool/MetaCommands.h"
#include "tools/glimora-tool/ToolCodes.h"

#include "filesys/FSItem.h"
#include "pictures/MetaManager.h"
#include "pictures/QvMeta.h"
#include "tools/glimora-tool/ToolSession.h"

#include <optional>

namespace {

using namespace ToolCodes;

// "1,5,9" (empty: no keywords); EToolUsage for anything else.
TKeywordSet ParseKeywords(const QString &text)
{
    TKeywordSet set;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int k = part.trimmed().toInt(&ok);
        if (!ok || k < 0 || k >= TKeywordSet::kCount)
            throw EToolUsage(QStringLiteral("keywords are numbers from 0 to 255, separated by commas: '%1'").arg(text));
        set.Set(k);
    }
    return set;
}

QString KeywordList(const TKeywordSet &set)
{
    QStringList out;
    for (int k = 0; k < TKeywordSet::kCount; ++k)
        if (set.Has(k))
            out << QString::number(k);
    return out.join(QLatin1Char(','));
}

struct TMetaArgs {
    QStringList paths;
    bool passwordStdin = false;
    std::optional<QString> description;
    std::optional<QString> keywords;
};

TMetaArgs ParseMetaArgs(const QStringList &args)
{
    TMetaArgs a;
    bool flagsDone = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        auto value = [&]() {
            if (i + 1 >= args.size())
                throw EToolUsage(QStringLiteral("%1 needs a value").arg(arg));
            return args[++i];
        };
        if (!flagsDone && arg == QLatin1String("--"))
            flagsDone = true;
        else if (!flagsDone && arg == kPasswordStdin)
            a.passwordStdin = true;
        else if (!flagsDone && arg == QLatin1String("--set-description"))
            a.description = value();
        else if (!flagsDone && arg == QLatin1String("--set-keywords"))
            a.keywords = value();
        else if (!flagsDone && arg.startsWith(QLatin1String("--")))
            throw EToolUsage(QStringLiteral("unknown option '%1'").arg(arg));
        else
            a.paths << arg;
    }
    if (a.paths.size() != 1)
        throw EToolUsage(QStringLiteral("meta takes one FILE"));
    return a;
}

int Meta(const QStringList &args, QTextStream &out, QTextStream &err)
{
    const TMetaArgs a = ParseMetaArgs(args);
    std::optional<TKeywordSet> keywords;
    if (a.keywords)
        keywords = ParseKeywords(*a.keywords);

    TToolSession session(false, a.passwordStdin);
    TIntf<IFSItem> item = session.Registry().FindItem(session.Path(a.paths.first()));
    TQvMetaKey key;
    {
        TStreamPtr content = item->OpenStream(smRead);
        key = MetaKeyOf(*content);
    }
    // A picture inside a drive keeps its record there; only a disk picture
    // needs the shared cache.
    TIntf<IMetaStore> store = MetaStoreForItem(item.get());
    if (!store && !item->GetAttributes(faStealth)) {
        CreateMetaManager();
        store = SharedMetaStore();
    }
    if (!store)
        throw Exception(QStringLiteral("The stealth drive is closed"));
    TIntf<TQvMeta> meta(new TQvMeta(store, key.Crc, key.Length));
    // A record that could not be read is not an empty one.
    if (const QString failure = meta->ReadFailure(); !failure.isEmpty())
        throw Exception(failure);

    if (a.description || keywords) {
        try {
            meta->SetInfo(keywords ? *keywords : meta->GetKeywords(), a.description ? *a.description : meta->GetDescription(),
                          meta->GetCollection(), meta->GetCollectionName());
        } catch (const Exception &e) {
            err << Shown(e.Message()) << '\n';
            return kFailed;
        }
    }

    out << "crc=" << QStringLiteral("%1").arg(quint32(meta->GetKeyCrc()), 8, 16, QLatin1Char('0')).toUpper() << '\n'
        << "length=" << meta->GetKeySize() << '\n'
        << "width=" << meta->GetWidth() << '\n'
        << "height=" << meta->GetHeight() << '\n'
        << "bits=" << meta->GetBitCount() << '\n'
        << "pages=" << meta->GetPageCount() << '\n'
        << "thumb=" << meta->GetThumbWidth() << 'x' << meta->GetThumbHeight() << '\n'
        << "description=" << meta->GetDescription() << '\n'
        << "keywords=" << KeywordList(meta->GetKeywords()) << '\n';
    return kOk;
}

int CacheCompact(const QStringList &args, QTextStream &out)
{
    if (args.size() != 1 || args.first() != QLatin1String("compact"))
        throw EToolUsage(QStringLiteral("cache takes the subcommand 'compact'"));
    TMetaManager &manager = CreateMetaManager();
    const int deleted = manager.Compact();
    FreeMetaManager();
    out << "deleted=" << deleted << '\n';
    return kOk;
}

} // namespace

namespace MetaCommands {

bool Handles(const QString &command)
{
    return command == QLatin1String("meta") || command == QLatin1String("cache");
}

QString Usage()
{
    return QStringLiteral(
        "Metadata commands:\n"
        "  meta FILE                        print the picture's record: crc=, length=, width=,\n"
        "                                   height=, bits=, pages=, thumb=WxH, description=,\n"
        "                                   keywords=1,5,9 (one key=value a line)\n"
        "  meta FILE --set-description TEXT --set-keywords 1,5,9\n"
        "                                   change the record (either option alone too)\n"
        "  cache compact                    delete the cache files that hold neither\n"
        "                                   keywords nor a description; prints deleted=N\n"
        "FILE may lie inside a stealth drive; --password-stdin as above.\n");
}

int Run(const QString &command, const QStringList &args, QTextStream &out, QTextStream &err)
{
    return RunCommand(err, MetaCommands::Usage(), [&]() -> int {
        if (command == QLatin1String("cache"))
            return CacheCompact(args, out);
        return Meta(args, out, err);
    });
}

} // namespace MetaCommands
