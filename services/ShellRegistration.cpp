/*
 * Builds the desktop associations that make the program the viewer of the chosen picture types,
 * adds the folder commands, and hands everything to XdgAssociations to write or remove.
 * RegisterFileTypes always unregisters first, then walks the selected image rows. Rows that share
 * a type name are merged into one desktop entry. Each MIME type gets one default, and the types
 * flagged OwnType are collected once each. Unregistering removes by the ids from
 * GlimoraDesktopIds, so both paths must derive ids through DesktopIdOfFileType.
 */
#include "services/ShellRegistration.h"

#include "platform/XdgAssociations.h"

#include <QSet>

#include <algorithm>

namespace {

const QString kBrowseCaption = QStringLiteral("Browse with Glimora");
const QString kSlideShowCaption = QStringLiteral("Start Glimora SlideShow");
const QString kViewCaption = QStringLiteral("View with Glimora");
const QString kOpenCaption = QStringLiteral("Open with Glimora");
const QString kFolderMimeType = QStringLiteral("inode/directory");

// The command forms of the program's shell verbs: the quoted program path, the
// switch, and the file or folder.
QString ViewCommand(const QString &program) { return XdgAssociations::ExecCommand(program, QStringLiteral("/v"), QStringLiteral("%f")); }
QString BrowseCommand(const QString &program) { return XdgAssociations::ExecCommand(program, QStringLiteral("/b"), QStringLiteral("%f")); }
QString SlideShowCommand(const QString &program) { return XdgAssociations::ExecCommand(program, QStringLiteral("/s"), QStringLiteral("%f")); }

// Folder entries carry only the inode/directory type, and TryExec points at the program itself.
XdgAssociations::TDesktopEntry FolderEntry(const QString &id, const QString &caption, const QString &exec,
                                           const QString &program)
{
    XdgAssociations::TDesktopEntry e;
    e.Id = id;
    e.Name = caption;
    e.Exec = exec;
    e.TryExec = program;
    e.MimeTypes = {kFolderMimeType};
    return e;
}

} // namespace

QString DesktopIdOfFileType(int index)
{
    const QString name = FileTypeName(index);
    if (name.isEmpty())
        return {};
    // "Glimora MultiPage PCX Image" -> "glimora-multipage-pcx-image.desktop"
    QString id;
    // Lowercases the name, keeps a-z and 0-9, and turns each run of other characters into one
    // dash. For example, "MultiPage PCX" becomes "multipage-pcx". A name that starts or ends with
    // such a character keeps a single dash there.
    for (const QChar c : name.toLower()) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            id += c;
        else if (!id.endsWith(QLatin1Char('-')))
            id += QLatin1Char('-');
    }
    return id + QStringLiteral(".desktop");
}

QString BrowseDesktopId() { return QStringLiteral("glimora-browse.desktop"); }
QString SlideShowDesktopId() { return QStringLiteral("glimora-slideshow.desktop"); }

QStringList GlimoraDesktopIds()
{
    QStringList ids;
    // Every image row is listed, not only the registered ones, so removal covers any earlier
    // selection. Rows sharing a type name yield the same id, so that id is listed once.
    for (int i = kFirstImageFileType; i <= kLastImageFileType; ++i) {
        const QString id = DesktopIdOfFileType(i);
        if (!ids.contains(id))
            ids.append(id);
    }
    ids << BrowseDesktopId() << SlideShowDesktopId();
    return ids;
}

void RegisterFileTypes(const TFileTypeSet &types, int options, const QString &programPath)
{
    // Always start clean, so a second registration records the same previous
    // defaults as the first.
    UnregisterFileTypes();

    XdgAssociations::TAssociations a;
    QSet<QString> defaulted;
    QSet<QString> ownTypes;
    const QString view = ViewCommand(programPath);
    for (int row = kFirstImageFileType; row <= kLastImageFileType; ++row) {
        if (!types.test(row))
            continue;
        const XdgAssociations::TExtensionMime mime =
            XdgAssociations::MimeTypeOfExtension(QLatin1String(FileExtentionInfo(row).Extention));
        // Without a MIME type there is nothing to associate, and the row writes nothing at all.
        if (mime.MimeType.isEmpty())
            continue; // the system has no picture type of this name to point at us

        // One entry per type name; rows of one type name share it.
        const QString id = DesktopIdOfFileType(row);
        // Finds the entry already built for this type name, if an earlier row created it.
        auto entry = std::find_if(a.Entries.begin(), a.Entries.end(),
                                  [&](const XdgAssociations::TDesktopEntry &e) { return e.Id == id; });
        if (entry == a.Entries.end()) {
            XdgAssociations::TDesktopEntry e;
            e.Id = id;
            e.Name = FileTypeName(row);
            e.Exec = view;
            e.TryExec = programPath;
            e.Actions = {{QStringLiteral("View"), kViewCaption, view}, {QStringLiteral("Open"), kOpenCaption, view}};
            a.Entries.append(e);
            // Re-points at the entry just appended, so the MIME type below is added to it.
            entry = a.Entries.end() - 1;
        }
        if (!entry->MimeTypes.contains(mime.MimeType))
            entry->MimeTypes.append(mime.MimeType);

        // Several rows can share a MIME type (BMP and DIB); the first row's type
        // name becomes its default.
        if (!defaulted.contains(mime.MimeType)) {
            defaulted.insert(mime.MimeType);
            // The default points at the entry's id, not at a verb, so the first row's type name
            // wins. For example, if BMP comes before DIB, BMP's id is the default.
            a.Defaults.append({mime.MimeType, id});
        }
        // Each such MIME type is recorded once, with the type name of the first row that produced
        // it.
        if (mime.OwnType && !ownTypes.contains(mime.MimeType)) {
            ownTypes.insert(mime.MimeType);
            a.OwnTypes.append({mime.MimeType, FileTypeName(row)});
        }
    }

    if (options & kRegBrowseVerb) {
        a.Entries.append(FolderEntry(BrowseDesktopId(), kBrowseCaption, BrowseCommand(programPath), programPath));
        // Folder entries go only to Added and never to Defaults, so a registration names no
        // default for inode/directory.
        a.Added.append({kFolderMimeType, BrowseDesktopId()});
    }
    if (options & kRegSlideShowVerb) {
        a.Entries.append(
            FolderEntry(SlideShowDesktopId(), kSlideShowCaption, SlideShowCommand(programPath), programPath));
        a.Added.append({kFolderMimeType, SlideShowDesktopId()});
    }

    // With no rows and no folder options, nothing is applied. Because of the earlier
    // UnregisterFileTypes call, registering an empty set just removes what was there.
    if (!a.Entries.isEmpty())
        XdgAssociations::Apply(a);
}

void UnregisterFileTypes()
{
    XdgAssociations::Remove(GlimoraDesktopIds());
}
