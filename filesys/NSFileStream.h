#pragma once

#include "filesys/FSErrors.h"
#include "filesys/FSItem.h"
#include "filesys/Stream.h"

#include <QByteArray>
#include <QString>

// A stream on a disk file. Modes (TStreamMode): smRead reads; smWrite
// writes a temporary beside the file that takes its name only in Commit: a
// new file appears then, whole (never over a file made meanwhile), an existing
// one is replaced then. Destroyed without Commit, nothing new appears, the old
// file stays and the temporary goes. smReadWrite changes the file in place.
// Closing a stream that wrote refreshes its item (size, times, metadata).
class TNSFileStream : public TStream {
public:
    // `nativePath` is the file's path as bytes. Throws EFOpenError or
    // EFCreateError "Cannot open file "%s". %s" / "Cannot create file "%s". %s".
    TNSFileStream(const QByteArray &nativePath, TStreamMode mode, TIntf<IFSItem> item = {});
    TNSFileStream(const QString &path, TStreamMode mode, TIntf<IFSItem> item = {});
    // Reads (smRead) a regular file already open at `fd` (a copy of it is
    // kept); `nativePath` names it in messages.
    struct TOpenFile {
        int fd;
        QByteArray nativePath;
    };
    explicit TNSFileStream(const TOpenFile &file);
    ~TNSFileStream() override;

    qint64 Read(void *buffer, qint64 count) override;
    qint64 Write(const void *buffer, qint64 count) override;
    qint64 Seek(qint64 offset, TSeekOrigin origin) override;
    qint64 Size() override;
    void SetSize(qint64 size) override;
    void Commit() override;
    bool WritesFromAnyThread() const override { return true; } // a plain write(2)

    QString Path() const;
    const QByteArray &NativePath() const { return m_path; }
    TStreamMode Mode() const { return m_mode; }
    // True while the stream writes a temporary that takes the name in Commit.
    bool Replacing() const { return !m_tempPath.isEmpty() && !m_committed; }
    TIntf<IFSItem> Item() const { return m_item; }
    void SetItem(TIntf<IFSItem> item) { m_item = std::move(item); }

private:
    void Open();
    void OpenForWriting();
    void Refresh() noexcept;

    QByteArray m_path;
    TStreamMode m_mode;
    TIntf<IFSItem> m_item;
    int m_fd = -1;
    QByteArray m_tempPath;     // the temporary that replaces m_path in Commit
    QByteArray m_replacedPath; // the file it replaces (a link's target)
    bool m_newFile = false;    // no file had the name when writing began
    bool m_committed = false;
    bool m_wrote = false;
};
