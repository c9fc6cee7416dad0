/*
 * Builds and caches, per file type, a type name and the icon slot indexes. The key is the
 * upper-case extension or one of the folder and drive keys, and the data comes from the Qt MIME
 * database. Icon slots store theme names and a drawn fallback shape; a slot's icon is resolved on
 * first use on the GUI thread and then kept. One mutex guards the entries and the slots. Create
 * and Destroy manage the global instance through an atomic pointer.
 */
#include "filesys/IconManager.h"

#include "base/FileTypes.h"

#include <QGuiApplication>
#include <QImage>
#include <QMimeDatabase>
#include <QMimeType>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QThread>

#include <atomic>

// The angle brackets keep these keys apart from extension keys, which begin with a dot.
const QString TIconManager::kFolderKey = QStringLiteral("<Folder>");
const QString TIconManager::kDriveKey = QStringLiteral("<Drive>");

namespace {

std::atomic<TIconManager *> g_instance{nullptr};

// MIME comments are often lower-case ("folder"); type names read as titles.
QString AsTypeName(QString comment)
{
    if (!comment.isEmpty())
        comment[0] = comment[0].toUpper();
    return comment;
}

// The extension of the last path component with its dot, or empty.
QString ExtensionOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot before the last slash belongs to a folder name, so "/a.b/c" has no extension.
    // ".bashrc" yields ".bashrc", and "x." yields ".".
    if (dot < 0 || dot < slash)
        return {};
    return path.mid(dot);
}

} // namespace

TIconManager::TIconManager()
{
    const QMimeDatabase db;

    TFileTypeData folder;
    folder.TypeName = AsTypeName(db.mimeTypeForName(QStringLiteral("inode/directory")).comment());
    if (folder.TypeName.isEmpty())
        folder.TypeName = QStringLiteral("Folder");
    // The open-folder slot tries "folder-open" first and then "folder".
    folder.OpenIconIndex = SlotFor({QStringLiteral("folder-open"), QStringLiteral("folder")}, fbOpenFolder);
    folder.IconIndex = SlotFor({QStringLiteral("folder")}, fbFolder);
    m_entries.insert(kFolderKey, folder);

    // The root of a stealth drive looks like a disk.
    TFileTypeData drive;
    drive.TypeName = QStringLiteral("Stealth Drive");
    drive.IconIndex = SlotFor({QStringLiteral("drive-harddisk"), QStringLiteral("folder")}, fbDrive);
    // A drive uses the same slot whether open or closed.
    drive.OpenIconIndex = drive.IconIndex;
    m_entries.insert(kDriveKey, drive);
}

TIconManager::~TIconManager() = default;

QString TIconManager::KeyOf(bool isFolder, bool onStealthDrive, bool isRoot, const QString &path)
{
    // Only the root of a stealth drive gets the drive key; every other folder shares the folder
    // key.
    if (isFolder)
        return onStealthDrive && isRoot ? kDriveKey : kFolderKey;
    // Upper-casing lets ".jpg" and ".JPG" share one entry. All files without an extension share
    // the empty key.
    return ExtensionOf(path).toUpper();
}

TFileTypeData TIconManager::TypeInfo(bool isFolder, bool onStealthDrive, bool isRoot,
                                     const QString &path)
{
    const QString key = KeyOf(isFolder, onStealthDrive, isRoot, path);
    // The lock also covers MakeFileEntry, whose SlotFor changes m_icons.
    std::lock_guard lock(m_mutex);
    auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        it = m_entries.insert(key, MakeFileEntry(key));
    return *it;
}

// Asks the MIME database about a made-up file name with the extension: the
// match is by name only, so nothing on disk is read.
TFileTypeData TIconManager::MakeFileEntry(const QString &ext)
{
    const QMimeDatabase db;
    const QMimeType mime =
        db.mimeTypeForFile(QStringLiteral("Fake") + ext, QMimeDatabase::MatchExtension);

    TFileTypeData data;
    const QString withoutDot = ext.mid(1);
    data.FileType = uint8_t(FileTypeOfExtension(withoutDot));
    // The default type is the generic fallback, and its comment would name every unknown type
    // alike.
    if (mime.isValid() && !mime.isDefault())
        data.TypeName = AsTypeName(mime.comment());
    if (data.TypeName.isEmpty()) {
        // Unknown to the desktop: name it after the extension, as file
        // managers do.
        data.TypeName = withoutDot.isEmpty() ? QStringLiteral("File")
                                             : withoutDot.toUpper() + QStringLiteral(" File");
    }
    QStringList names;
    if (mime.isValid()) {
        names << mime.iconName();
        if (mime.genericIconName() != mime.iconName())
            names << mime.genericIconName();
    }
    // Empty names are dropped. With none left, the slot always resolves to its drawn fallback.
    names.removeAll(QString());
    data.IconIndex = SlotFor(names, fbFile);
    data.OpenIconIndex = data.IconIndex;
    return data;
}

// Types that share their icon names share one slot, so the list stays small.
int TIconManager::SlotFor(const QStringList &themeNames, TFallback fallback)
{
    // Slots match by the full ordered name list plus the fallback kind.
    for (qsizetype i = 0; i < m_icons.size(); ++i)
        if (m_icons[i].Fallback == fallback && m_icons[i].ThemeNames == themeNames)
            return int(i);
    m_icons.append(TIconSlot{themeNames, fallback, {}, false});
    return int(m_icons.size() - 1);
}

QIcon TIconManager::Icon(int index) const
{
    std::lock_guard lock(m_mutex);
    // An out-of-range index yields a null icon.
    if (index < 0 || index >= m_icons.size())
        return {};
    const TIconSlot &slot = m_icons[index];
    // A resolved icon is returned from the cache.
    if (slot.Done)
        return slot.Resolved;
    // Pixmaps exist only with a GUI application and on its thread.
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    // Off the GUI thread, the slot is left unresolved rather than marked done, so a later call on
    // that thread still resolves it.
    if (!app || QThread::currentThread() != app->thread())
        return {};
    // The first theme name that yields a non-null icon wins.
    for (const QString &name : slot.ThemeNames) {
        const QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull()) {
            slot.Resolved = icon;
            break;
        }
    }
    if (slot.Resolved.isNull())
        slot.Resolved = DrawFallback(slot.Fallback);
    slot.Done = true;
    return slot.Resolved;
}

QStringList TIconManager::IconThemeNames(int index) const
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= m_icons.size())
        return {};
    return m_icons[index].ThemeNames;
}

int TIconManager::IconCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_icons.size());
}

int TIconManager::EntryCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_entries.size());
}

QStringList TIconManager::Keys() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.keys();
}

// Plain shapes for when the icon theme has nothing: a page, a folder, an open
// folder, a disk.
QIcon TIconManager::DrawFallback(TFallback kind)
{
    QIcon icon;
    // Each size is drawn in 16-unit coordinates and scaled, so one set of geometry serves 16 to 48
    // pixels, pen width included.
    for (const int size : {16, 24, 32, 48}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 16.0, size / 16.0);
        p.setPen(QPen(QColor(90, 90, 90), 0.8));
        switch (kind) {
        case fbFile: {
            QPainterPath page;
            page.moveTo(3.5, 1.5);
            page.lineTo(9.5, 1.5);
            page.lineTo(12.5, 4.5);
            page.lineTo(12.5, 14.5);
            page.lineTo(3.5, 14.5);
            page.closeSubpath();
            p.setBrush(Qt::white);
            p.drawPath(page);
            p.drawPolyline(QPolygonF({QPointF(9.5, 1.5), QPointF(9.5, 4.5), QPointF(12.5, 4.5)}));
            break;
        }
        case fbFolder:
        case fbOpenFolder: {
            p.setBrush(QColor(214, 170, 60));
            p.drawRect(QRectF(1.5, 3.5, 5, 2));
            p.drawRect(QRectF(1.5, 4.5, 13, 9));
            if (kind == fbOpenFolder) {
                p.setBrush(QColor(240, 205, 110));
                p.drawPolygon(QPolygonF({QPointF(3.5, 7.5), QPointF(15.5, 7.5), QPointF(13.5, 13.5),
                                         QPointF(1.5, 13.5)}));
            }
            break;
        }
        case fbDrive:
            p.setBrush(QColor(200, 200, 205));
            p.drawRoundedRect(QRectF(1.5, 5.5, 13, 6), 1.5, 1.5);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(40, 180, 60));
            p.drawEllipse(QPointF(12, 8.5), 1, 1);
            break;
        }
        p.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

void TIconManager::Create()
{
    // A second call leaves the existing instance in place.
    if (!g_instance.load())
        g_instance.store(new TIconManager);
}

void TIconManager::Destroy()
{
    // The pointer is cleared before the delete, so Instance() already returns none. With no
    // instance, this deletes a null pointer and does nothing.
    delete g_instance.exchange(nullptr);
}

TIconManager *TIconManager::Instance()
{
    return g_instance.load();
}
