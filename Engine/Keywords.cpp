#include "Engine/Keywords.h"

#include "platform/Paths.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStringDecoder>

#include <cerrno>

namespace {

QMutex g_lock;
QStringList g_names; // empty until loaded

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

void LoadLocked()
{
    bool exists = false;
    QStringList names = ReadKeywordsFile(&exists);
    if (!exists) {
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
    QFile file(KeywordsFilePath());
    if (!RegularFile::OpenFile(file, QIODevice::ReadOnly)) {
        // Something that cannot be read (a FIFO, a device) is still there and
        // is not replaced: the names are the defaults.
        const bool there = errno != ENOENT;
        if (exists)
            *exists = there;
        return there ? DefaultNames() : QStringList();
    }
    if (exists)
        *exists = true;
    return Complete(SplitLines(DecodeText(file.readAll())));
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
