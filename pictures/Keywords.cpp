#include "pictures/Keywords.h"

#include "platform/Paths.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStringDecoder>

#include <cerrno>
#include <utility>

namespace {

// A name is one line of at most this many bytes of UTF-8, longer than any
// keyword a person types; the file is 256 such lines with CR LF, after a
// byte-order mark. A file beyond that is not a keywords file (reading a
// 300 MB one took 1.6 GB), so it is refused like a damaged one.
constexpr qsizetype kMaxKeywordNameBytes = 1024;
constexpr qint64 kMaxKeywordsFileBytes = 3 + TKeywordSet::kCount * (kMaxKeywordNameBytes + 2);

QMutex g_lock;
QStringList g_names; // empty until loaded
QString g_problem;   // told once, by TakeKeywordsProblem

QStringList DefaultNames()
{
    QStringList names;
    names.reserve(TKeywordSet::kCount);
    for (int i = 0; i < TKeywordSet::kCount; ++i)
        names << DefaultKeywordName(i);
    return names;
}

// Exactly 256 names: short files keep the defaults of the lines they lack.
QStringList Complete(QStringList names)
{
    if (names.size() > TKeywordSet::kCount)
        names.resize(TKeywordSet::kCount);
    for (int i = int(names.size()); i < TKeywordSet::kCount; ++i)
        names << DefaultKeywordName(i);
    return names;
}

// UTF-8; a file from an older installation may hold single-byte text, which
// is taken as Latin-1 rather than turned into replacement characters.
QString DecodeText(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// Lines as a text editor sees them: CR LF or LF ends a line, and a line end
// at the very end does not start another line.
QStringList SplitLines(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return lines;
}

bool WriteNames(const QStringList &names)
{
    if (Paths::EnsureDataFolder().isEmpty())
        return false;
    QByteArray bytes;
    for (const QString &name : names) {
        bytes += name.toUtf8();
        bytes += "\r\n";
    }
    QSaveFile file(KeywordsFilePath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

enum class TRead { Missing, Read, Refused };

// The file's names, complete; the default names when it is refused.
QStringList ReadNames(TRead &result)
{
    QFile file(KeywordsFilePath());
    // Only a plain file: a FIFO or a device would never end.
    if (!RegularFile::OpenFile(file, QIODevice::ReadOnly)) {
        result = errno != ENOENT ? TRead::Refused : TRead::Missing;
        return result == TRead::Refused ? DefaultNames() : QStringList();
    }
    // One byte past the bound tells a file too large without reading it all.
    const QByteArray bytes = file.read(kMaxKeywordsFileBytes + 1);
    if (bytes.size() > kMaxKeywordsFileBytes) {
        result = TRead::Refused;
        return DefaultNames();
    }
    result = TRead::Read;
    return Complete(SplitLines(DecodeText(bytes)));
}

void LoadLocked()
{
    TRead result = TRead::Missing;
    QStringList names = ReadNames(result);
    if (result == TRead::Refused) {
        // Kept aside, as a damaged settings file is, and replaced by the defaults.
        const QString path = KeywordsFilePath();
        const QString broken = path + QStringLiteral(".broken");
        QFile::remove(broken);
        if (QFile::rename(path, broken)) {
            g_problem = QStringLiteral("The keywords file %1 is damaged. The default keyword names are used; "
                                       "the damaged file is kept as %2.")
                            .arg(path, broken);
            WriteNames(names);
        } else {
            g_problem = QStringLiteral("The keywords file %1 is damaged. The default keyword names are used.").arg(path);
        }
    } else if (result == TRead::Missing) {
        names = DefaultNames();
        WriteNames(names); // a read-only data folder still leaves usable names
    }
    g_names = names;
}

} // namespace

QString KeywordsFilePath() { return Paths::DataFolder() + QStringLiteral("/Keywords.qv"); }

QString DefaultKeywordName(int index) { return QStringLiteral("Keyword %1").arg(index); }

QStringList ReadKeywordsFile(bool *exists)
{
    TRead result = TRead::Missing;
    QStringList names = ReadNames(result);
    if (exists)
        *exists = result != TRead::Missing;
    return names;
}

QString TakeKeywordsProblem()
{
    QMutexLocker locker(&g_lock);
    return std::exchange(g_problem, QString());
}

void LoadKeywords()
{
    QMutexLocker locker(&g_lock);
    LoadLocked();
}

void ReloadKeywords() { LoadKeywords(); }

bool SaveKeywords(const QStringList &names)
{
    // A name is one line; a line break inside it would shift every later keyword.
    QStringList lines = names;
    for (QString &line : lines)
        line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QStringList complete = Complete(lines);
    // Never a file the reader would refuse.
    for (const QString &name : complete)
        if (name.toUtf8().size() > kMaxKeywordNameBytes)
            return false;
    QMutexLocker locker(&g_lock);
    if (!WriteNames(complete))
        return false;
    g_names = complete;
    return true;
}

QString KeywordName(int index)
{
    if (index < 0 || index >= TKeywordSet::kCount)
        return QString();
    QMutexLocker locker(&g_lock);
    if (g_names.isEmpty())
        LoadLocked();
    return g_names.at(index);
}

int KeywordCount() { return TKeywordSet::kCount; }

QString KeywordNamesOf(const TKeywordSet &keywords)
{
    if (keywords.IsEmpty())
        return QString();
    QMutexLocker locker(&g_lock);
    if (g_names.isEmpty())
        LoadLocked();
    QStringList names;
    for (int i = 0; i < TKeywordSet::kCount; ++i)
        if (keywords.Has(i))
            names << g_names.at(i);
    return names.join(QStringLiteral(", "));
}

bool KeywordsMatch(const TKeywordSet &picture, const TKeywordSet &wanted) { return picture.Intersects(wanted); }
