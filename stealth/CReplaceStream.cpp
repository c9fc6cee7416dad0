#include "stealth/CReplaceStream.h"

TCReplaceStream::TCReplaceStream(TIntf<ICompoundDisk> disk, const QString &name, TCommit commit,
                                 TIntf<TContentTags> tags)
    : m_disk(std::move(disk)), m_commit(std::move(commit)), m_tags(std::move(tags))
{
    if (m_tags) {
        TContentTags::NewNonce(m_tag);
        m_mac = std::make_unique<TContentMac>(m_tags->Key(), m_tag.Nonce);
    }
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
    const qint64 n = m_stream->Read(buffer, count);
    if (n > 0)
        m_position += n;
    return n;
}

qint64 TCReplaceStream::Write(const void *buffer, qint64 count)
{
    CheckOpenForWrites();
    const qint64 at = m_position;
    const qint64 n = m_stream->Write(buffer, count);
    if (n > 0) {
        m_position += n;
        if (m_inOrder && at == m_hashed && m_mac) {
            m_mac->Update(buffer, size_t(n));
            m_hashed += n;
        } else {
            m_inOrder = false;
        }
    }
    return n;
}

qint64 TCReplaceStream::Seek(qint64 offset, TSeekOrigin origin)
{
    const qint64 at = m_stream->Seek(offset, origin);
    if (at >= 0)
        m_position = at;
    return at;
}

qint64 TCReplaceStream::Size()
{
    return m_stream->Size();
}

void TCReplaceStream::SetSize(qint64 size)
{
    CheckOpenForWrites();
    m_stream->SetSize(size);
    if (size != m_hashed)
        m_inOrder = false;
}

void TCReplaceStream::FinishTag()
{
    if (!m_tags)
        return;
    if (!m_inOrder || m_hashed != m_entry.Size) {
        // Written out of order: the content is read back once.
        m_mac = std::make_unique<TContentMac>(m_tags->Key(), m_tag.Nonce);
        m_stream->Seek(0, TSeekOrigin::Beginning);
        m_position = 0;
        FeedContent(*m_mac, *m_stream);
    }
    m_mac->Final(m_tag.Tag);
    m_mac.reset();
    m_tag.FirstBlock = m_entry.FirstBlock;
    m_tag.Size = m_entry.Size;
}

void TCReplaceStream::Commit()
{
    if (m_committed)
        return;
    TCompoundLock lock(m_disk.get());
    // The tag is kept before the entry names the chain: a crash in between
    // leaves a tag of a chain no file starts with, never a file without it.
    if (m_tags) {
        FinishTag();
        m_tags->Put(m_tag);
    }
    try {
        m_commit(m_entry, *m_stream);
    } catch (...) {
        if (m_tags)
            m_tags->Remove(m_tag.FirstBlock);
        m_tags.reset();
        throw;
    }
    m_committed = true;
}
