#pragma once

#include "filesys/Stream.h"
#include "stealth/CompoundIntf.h"
#include "stealth/CompoundStream.h"
#include "stealth/ContentTags.h"

#include <functional>
#include <memory>

// New content for a file that already exists in a drive, written beside the
// old one: into a chain of its own, on an entry that no folder lists. Only
// Commit puts it in the file's place (the caller's `commit`, which writes
// the file's entry to name the new chain and then frees the old one). A
// stream dropped without Commit frees its chain and leaves the file as it
// was; a crash before Commit can only leak the new blocks.
//
// The content gets its tag (`tags`, none for no tag) before Commit links it:
// computed on the way when the content is written from its start in one
// run, else read back once. Finished by Commit: it takes no writes after that.
class TCReplaceStream : public TStream {
public:
    // `written` is the entry the content went to (its first block, size and
    // times); `stream` reads that content from the start, for records that
    // follow it.
    using TCommit = std::function<void(const TCompoundEntry &written, TCompoundStream &stream)>;

    // Allocates the new chain's first block. Throws as the drive does.
    TCReplaceStream(TIntf<ICompoundDisk> disk, const QString &name, TCommit commit,
                    TIntf<TContentTags> tags = {});
    ~TCReplaceStream() override;

    qint64 Read(void *buffer, qint64 count) override;
    qint64 Write(const void *buffer, qint64 count) override;
    qint64 Seek(qint64 offset, TSeekOrigin origin) override;
    qint64 Size() override;
    void SetSize(qint64 size) override;
    void Commit() override;

private:
    void CheckOpenForWrites() const;
    void FinishTag();

    TIntf<ICompoundDisk> m_disk;
    TCommit m_commit;
    TCompoundEntry m_entry{};
    std::unique_ptr<TCompoundStream> m_stream;
    bool m_committed = false;
    TIntf<TContentTags> m_tags;
    TContentTag m_tag;
    std::unique_ptr<TContentMac> m_mac;
    qint64 m_position = 0;
    qint64 m_hashed = 0;   // bytes fed to m_mac, from the start
    bool m_inOrder = true; // every byte written once, in order
};
