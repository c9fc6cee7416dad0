#include "platform/Trash.h"
#include "platform/NativeNames.h"

#include "platform/FileCopy.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QSaveFile>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace Trash {

namespace {

// The home trash with its two folders, made private when missing: QFile
// falls back to it for volumes without a trash of their own, and it must not
// fail there (see MoveToTrash).
void EnsureHomeTrash()
{
    const QString trash = HomeTrashPath();
    for (const char *sub : {"/files", "/info"}) {
        const QString dir = trash + QLatin1String(sub);
        if (QFileInfo(dir).isDir())
            continue;
        if (!QDir().mkpath(dir))
            return;
        QFile::setPermissions(trash, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// ---------------------------------------------------------------- the record

// One of our moves. Names are bytes on Linux: all four are kept as bytes and
// written percent-encoded, one move per line, so any name survives.
struct TEntry {
    QByteArray trashDir; // the trash folder holding "files" and "info"
    QByteArray name;     // the entry's name under "files"
    QByteArray original; // the absolute path it was moved from
    QByteArray info;     // the .trashinfo our move made, byte for byte
};

fs::path NativePath(const QByteArray &bytes) { return fs::path(bytes.toStdString()); }

fs::path FilesPath(const TEntry &e) { return NativePath(e.trashDir) / "files" / e.name.toStdString(); }

fs::path InfoPath(const TEntry &e)
{
    return NativePath(e.trashDir) / "info" / (e.name + QByteArrayLiteral(".trashinfo")).toStdString();
}

bool IsType(const fs::path &p, fs::file_type type)
{
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    return !ec && st.type() == type;
}

bool Missing(const fs::path &p)
{
    std::error_code ec;
    return fs::symlink_status(p, ec).type() == fs::file_type::not_found;
}

QByteArray ReadSmallFile(const fs::path &p)
{
    // By its name bytes, which need not be UTF-8. A .trashinfo is a few
    // lines; anything big is not one of ours.
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(p, ec);
    if (ec || size > 64 * 1024)
        return {};
    std::ifstream in(p, std::ios::binary);
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    if (!in.read(bytes.data(), bytes.size()))
        return {};
    return bytes;
}

QList<TEntry> ReadRecord()
{
    QList<TEntry> out;
    QFile f(RecordPath());
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 4)
            continue;
        TEntry e{QByteArray::fromPercentEncoding(parts[0]), QByteArray::fromPercentEncoding(parts[1]),
                 QByteArray::fromPercentEncoding(parts[2]), QByteArray::fromPercentEncoding(parts[3])};
        // A name is one path component; anything else is no entry of ours.
        if (e.trashDir.startsWith('/') && !e.name.isEmpty() && !e.name.contains('/') && e.name != "."
            && e.name != ".." && e.original.startsWith('/') && !e.info.isEmpty())
            out << e;
    }
    return out;
}

QByteArray RecordLine(const TEntry &e)
{
    return e.trashDir.toPercentEncoding() + ' ' + e.name.toPercentEncoding() + ' ' + e.original.toPercentEncoding()
           + ' ' + e.info.toPercentEncoding() + '\n';
}

bool WriteRecord(const QList<TEntry> &entries)
{
    if (entries.isEmpty())
        return !QFileInfo::exists(RecordPath()) || QFile::remove(RecordPath());
    if (Paths::EnsureDataFolder().isEmpty())
        return false;
    QByteArray text;
    for (const TEntry &e : entries)
        text += RecordLine(e);
    QSaveFile f(RecordPath());
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(text);
    return f.commit();
}

} // namespace

void RecordMove(const QByteArray &original, const QByteArray &entry)
{
    const qsizetype slash = entry.lastIndexOf('/');
    const QByteArray filesDir = entry.left(slash);
    TEntry e;
    e.name = entry.mid(slash + 1);
    e.trashDir = filesDir.left(filesDir.lastIndexOf('/'));
    e.original = original;
    e.info = ReadSmallFile(InfoPath(e));
    // Without its .trashinfo we could never tell the entry is ours.
    if (e.trashDir.isEmpty() || e.info.isEmpty())
        return;
    // Appended, not rewritten: a delete of many files stays linear. A line
    // cut short by a crash is ended first; it matches nothing and is dropped.
    if (Paths::EnsureDataFolder().isEmpty())
        return;
    QFile f(RecordPath());
    if (!f.open(QIODevice::ReadWrite | QIODevice::Append))
        return;
    if (f.size() > 0 && f.seek(f.size() - 1) && f.read(1) != "\n")
        f.write("\n");
    f.write(RecordLine(e));
}

namespace {

void Remember(const QString &path, const QString &inTrash)
{
    RecordMove(NativeNames::Encode(QDir::cleanPath(QFileInfo(path).absoluteFilePath())), NativeNames::Encode(inTrash));
}

enum class TState { Present, Gone, TakenOut, Untouchable };

// What became of one of our entries. A trash whose folders are links is
// never touched; an info file that no longer holds our bytes is someone
// else's entry, even under the same name.
TState StateOf(const TEntry &e)
{
    const fs::path dir = NativePath(e.trashDir);
    if (!IsType(dir, fs::file_type::directory) || !IsType(dir / "files", fs::file_type::directory)
        || !IsType(dir / "info", fs::file_type::directory))
        return Missing(dir) || Missing(dir / "info") ? TState::Gone : TState::Untouchable;
    const fs::path info = InfoPath(e);
    if (!IsType(info, fs::file_type::regular) || ReadSmallFile(info) != e.info)
        return TState::Gone;
    return Missing(FilesPath(e)) ? TState::TakenOut : TState::Present;
}

// The record without the entries that left the trash; writes it back when it
// changed.
QList<TEntry> TidiedRecord()
{
    const QList<TEntry> all = ReadRecord();
    QList<TEntry> kept;
    for (const TEntry &e : all) {
        switch (StateOf(e)) {
        case TState::Present:
        case TState::Untouchable:
            kept << e;
            break;
        case TState::TakenOut: {
            // The item was restored: its .trashinfo is all that is left.
            std::error_code ec;
            fs::remove(InfoPath(e), ec);
            if (ec)
                kept << e;
            break;
        }
        case TState::Gone:
            break;
        }
    }
    if (kept.size() != all.size())
        WriteRecord(kept);
    return kept;
}

} // namespace

bool MoveToTrash(const QString &path, QString *inTrash)
{
    if (path.isEmpty())
        return false;
    if (NativeNames::HasEscapes(path) || !NativeNames::IsExact(path)) {
        // Qt would turn such a name into another one: moved by its bytes.
        bool exact = false;
        const QByteArray bytes = NativeNames::Encode(path, &exact);
        return exact && MoveToTrash(bytes);
    }
    EnsureHomeTrash();
    QString entry;
    if (!QFile::moveToTrash(path, &entry))
        return false;
    // Qt 6.4 answers success even when it found no trash at all: the entry
    // then lies in "files" below the current folder. Put it back and fail.
    if (QDir::isAbsolutePath(entry)) {
        Remember(path, entry);
        if (inTrash)
            *inTrash = entry;
        return true;
    }
    const QString stray = QDir::current().absoluteFilePath(entry);
    if (FileCopy::RenameNoReplace(NativeNames::Encode(stray), NativeNames::Encode(path))) {
        const QString files = QFileInfo(stray).absolutePath();
        const QString info = QFileInfo(files).absolutePath() + QStringLiteral("/info/")
                             + QFileInfo(stray).fileName() + QStringLiteral(".trashinfo");
        QFile::remove(info);
        QDir().rmdir(files);
        QDir().rmdir(QFileInfo(info).absolutePath());
    }
    return false;
}

QString HomeTrashPath()
{
    return Paths::DataHome() + QStringLiteral("/Trash");
}

QString RecordPath()
{
    return Paths::DataFolder() + QStringLiteral("/Trashed.lst");
}

int OwnEntryCount()
{
    int n = 0;
    for (const TEntry &e : TidiedRecord())
        if (StateOf(e) == TState::Present)
            ++n;
    return n;
}

QStringList OwnEntriesFor(const QStringList &originalPaths)
{
    // The latest move of each original path still in the trash.
    QHash<QString, QString> latest;
    for (const TEntry &e : TidiedRecord())
        if (StateOf(e) == TState::Present)
            latest.insert(NativeNames::Decode(e.original), NativeNames::Decode(QByteArray::fromStdString(FilesPath(e))));
    QStringList out;
    for (const QString &path : originalPaths)
        out << latest.value(QDir::cleanPath(path));
    return out;
}

bool EmptyOwnEntries()
{
    bool ok = true;
    QList<TEntry> kept;
    for (const TEntry &e : TidiedRecord()) {
        if (StateOf(e) != TState::Present) {
            kept << e;
            ok = false;
            continue;
        }
        // remove_all takes links away without following them. The item goes
        // first, so a failure never leaves it without its .trashinfo.
        std::error_code ec;
        fs::remove_all(FilesPath(e), ec);
        if (!ec)
            fs::remove(InfoPath(e), ec);
        if (ec) {
            kept << e;
            ok = false;
        }
    }
    return WriteRecord(kept) && ok;
}

} // namespace Trash
