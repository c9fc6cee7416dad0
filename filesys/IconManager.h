#pragma once

#include <QIcon>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <mutex>

// What the views show for one kind of item.
struct TFileTypeData {
    uint8_t FileType = 0;  // row of the file-type table; 0 when none
    int IconIndex = -1;    // normal icon, an index into the manager's icon list
    int OpenIconIndex = -1; // icon when open or selected
    QString TypeName;      // the desktop's description of the type

    friend bool operator==(const TFileTypeData &, const TFileTypeData &) = default;
};

// The process-wide cache of type names, file-type rows and icons, keyed by
// "<Folder>", "<Drive>" (a stealth drive's root) or the upper-cased extension
// with its dot (".JPG"). Type names come from the MIME database matched by
// name only, so no file is ever touched; icons from the icon theme, with the
// program's own drawn icons when the theme has none.
//
// Type lookups may come from any thread. Icon() makes pixmaps, so it belongs
// to the GUI thread; that is why icons are resolved there lazily and a lookup
// only reserves a slot in the icon list.
class TIconManager {
public:
    TIconManager();
    ~TIconManager();
    TIconManager(const TIconManager &) = delete;
    TIconManager &operator=(const TIconManager &) = delete;

    // Keys of the two fixed entries.
    static const QString kFolderKey; // "<Folder>"
    static const QString kDriveKey;  // "<Drive>"

    // The entry for a folder (a stealth drive's root is "<Drive>", every other
    // folder "<Folder>") or for a file by the extension of its path.
    TFileTypeData TypeInfo(bool isFolder, bool onStealthDrive, bool isRoot, const QString &path);
    // The cache key TypeInfo uses for these arguments.
    static QString KeyOf(bool isFolder, bool onStealthDrive, bool isRoot, const QString &path);

    // The icon of an index from TFileTypeData (null when out of range). GUI
    // thread only.
    QIcon Icon(int index) const;
    // The theme names tried, in order, for an icon index; the drawn icon
    // follows when none of them exists.
    QStringList IconThemeNames(int index) const;
    int IconCount() const;

    // Number of cached entries and their keys, in order.
    int EntryCount() const;
    QStringList Keys() const;

    // The process-wide instance; start-up creates it first and destroys it last.
    static void Create();
    static void Destroy();
    static TIconManager *Instance();

private:
    enum TFallback { fbFile, fbFolder, fbOpenFolder, fbDrive };
    struct TIconSlot {
        QStringList ThemeNames;
        TFallback Fallback;
        mutable QIcon Resolved;
        mutable bool Done = false;
    };

    TFileTypeData MakeFileEntry(const QString &ext);
    int SlotFor(const QStringList &themeNames, TFallback fallback);
    static QIcon DrawFallback(TFallback kind);

    mutable std::mutex m_mutex;
    QMap<QString, TFileTypeData> m_entries;
    QList<TIconSlot> m_icons;
};
