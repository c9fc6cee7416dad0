/*
 * Converts between QString names and the fixed, NUL-padded UTF-8 name field of a directory record,
 * and reads a directory stream into records after checking its count and every name. A record
 * whose name field starts with a NUL byte is a free slot.
 */
#include "stealth/CompoundDirectory.h"

#include "stealth/CompoundIntf.h"
#include "stealth/StealthErrors.h"

#include <cstring>

bool IsValidEntryName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return false;
    // Entry names are UTF-8: a disk name holding bytes that are no UTF-8
    // (lone surrogates in text) has no form here and is never altered to fit.
    if (!name.isValidUtf16())
        return false;
    // The name's UTF-8 byte count must be strictly below the field size, so at least one NUL
    // always follows it.
    return name.toUtf8().size() < kEntryNameSize;
}

void SetEntryName(TCompoundEntry &entry, const QString &name)
{
    if (!IsValidEntryName(name))
        throw EFSysInvalidPath(QStringLiteral("Invalid File Name \"%1\"").arg(name));
    const QByteArray utf8 = name.toUtf8();
    // The whole field is zeroed first, so every byte after the name is NUL.
    std::memset(entry.Name, 0, sizeof entry.Name);
    std::memcpy(entry.Name, utf8.constData(), size_t(utf8.size()));
}

QString EntryName(const TCompoundEntry &entry)
{
    const void *nul = std::memchr(entry.Name, 0, sizeof entry.Name);
    // A field with no NUL is taken at its full length.
    const qsizetype len = nul ? static_cast<const char *>(nul) - entry.Name : qsizetype(sizeof entry.Name);
    return QString::fromUtf8(entry.Name, len);
}

bool EntryInUse(const TCompoundEntry &entry)
{
    return entry.Name[0] != 0;
}

bool EntryNameSound(const TCompoundEntry &entry)
{
    if (!EntryInUse(entry))
        return true;
    const void *nul = std::memchr(entry.Name, 0, sizeof entry.Name);
    // A record in use must end its name with a NUL inside the field, or it is damaged.
    if (!nul)
        return false;
    const qsizetype len = static_cast<const char *>(nul) - entry.Name;
    const QByteArrayView bytes(entry.Name, len);
    return !bytes.contains('/') && bytes != QByteArrayView(".") && bytes != QByteArrayView("..");
}

std::vector<TCompoundEntry> ReadDirectory(TStream &directory, qint64 size)
{
    std::vector<TCompoundEntry> entries;
    try {
        directory.Seek(0, TSeekOrigin::Beginning);
        qint32 count = 0;
        directory.ReadBuffer(&count, sizeof count);
        // The claimed count must fit in the bytes that follow the header, which also rejects a
        // size smaller than the header.
        if (count < 0 || size < kDirectoryHeaderSize
            || qint64(count) > (size - kDirectoryHeaderSize) / kCompoundEntrySize)
            ThrowInvalidFormat();
        // Grown as the records arrive: the memory stays bounded by what the
        // chain really holds, whatever the count claims.
        for (qint32 i = 0; i < count; ++i) {
            TCompoundEntry entry;
            directory.ReadBuffer(&entry, sizeof entry);
            if (!EntryNameSound(entry))
                ThrowInvalidFormat();
            // The slot is the record's position in the stream, counted from zero.
            entry.Slot = i;
            entries.push_back(entry);
        }
    } catch (const EReadError &) {
        ThrowInvalidFormat();
    }
    return entries;
}
