#include "stealth/CReplaceStream.h"

TCReplaceStream::TCReplaceStream(TIntf<ICompoundDisk> disk, const QString &name, TCommit commit)
    : m_disk(std::move(disk)), m_commit(std::move(commit))
{
    TCompoundLock lock(m_disk.get());
    m_entry.Slot = -1; // in no folder
    m_disk->InitFileEntry(name, m_entry);
    try {
        // No folder: nothing of it reaches a directory before Commit.
        m_stream = std::make_unique<TCompoundStream>(m_disk, smWrite, &m_entry);
    } catch (...) {
        m_disk->FreeChain(m_entry.FirstBlock);
        throw;
    }
}

TCReplaceStream::~TCReplaceStream()
{
    if (m_committed)
        return;
    try {
        TCompoundLock lock(m_disk.get());
        m_stream.reset();
        m_disk->FreeChain(m_entry.FirstBlock);
    } catch (...) {
        // A damaged or closed drive keeps the blocks; the check reports them.
    }
}

void TCReplaceStream::CheckOpenForWrites() const
{
    if (m_committed)
        throw EWriteError(QStringLiteral("Stream write error"));
}

qint64 TCReplaceStream::Read(void *buffer, qint64 count)
{
    return m_stream->Read(buffer, count);
}

qint64 TCReplaceStream::Write(const void *buffer, qint64 count)
{
    CheckOpenForWrites();
    return m_stream->Write(buffer, count);
}

qint64 TCReplaceStream::Seek(qint64 offset, TSeekOrigin origin)
{
    return m_stream->Seek(offset, origin);
}

qint64 TCReplaceStream::Size()
{
    return m_stream->Size();
}

void TCReplaceStream::SetSize(qint64 size)
{
    CheckOpenForWrites();
    m_stream->SetSize(size);
}

void TCReplaceStream::Commit()
{
    if (m_committed)
        return;
    TCompoundLock lock(m_disk.get());
    m_commit(m_entry, *m_stream);
    m_committed = true;
}
