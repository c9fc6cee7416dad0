#include "filesys/DiskFolderCopy.h"

#include "filesys/FSErrors.h"
#include "filesys/FSItem.h"
#include "filesys/NSFileStream.h"
#include "platform/FileCopy.h"
#include "platform/NativeNames.h"
#include "platform/TreeWalk.h"

#include <QFile>

#include <functional>
#include <vector>

namespace {

// The folder `name` in `parent`: made, or the folder already there.
TIntf<IFSItem> FolderIn(IFSItem &parent, const QString &name)
{
    try {
        if (TIntf<IFSItem> made = parent.CreateFolder(name))
            return made;
    } catch (const EFSysMkDirError &) {
        TIntf<IFSItem> existing = parent.FindChild(name);
        if (!existing || !(existing->GetAttributes(faFolder) & faFolder))
            throw;
        return existing; // merge into the folder that is there
    }
    throw EFSysMkDirError(QStringLiteral("Unable to create folder %1.").arg(name));
}

class TCopyInto : public TreeWalk::IVisitor {
public:
    TCopyInto(TIntf<IFSItem> top, const std::function<void()> &between) : m_between(between)
    {
        m_folders.push_back(std::move(top));
    }

    bool EnterFolder(const QByteArray &name, const QByteArray &path) override
    {
        Between();
        try {
            m_folders.push_back(FolderIn(*m_folders.back(), NativeNames::Decode(name)));
            return true;
        } catch (const EFSysOperationAborted &) {
            throw;
        } catch (const Exception &e) {
            m_skipped << TakeOut(path, e);
            return false;
        }
    }

    void LeaveFolder() override { m_folders.pop_back(); }

    void File(const QByteArray &name, int fd, const QByteArray &path) override
    {
        Between();
        try {
            TNSFileStream in(TNSFileStream::TOpenFile{fd, path});
            TStreamPtr out = m_folders.back()->CreateFile(NativeNames::Decode(name));
            const qint64 expected = in.Size();
            if (out->CopyFrom(in, expected) != expected)
                throw EFSysCopyError(QStringLiteral("Unable to Copy %1").arg(NativeNames::Display(NativeNames::Decode(path))));
            out->Commit();
        } catch (const EFSysOperationAborted &) {
            throw;
        } catch (const Exception &e) {
            m_skipped << TakeOut(path, e);
        }
    }

    void Skipped(const QByteArray &path, FileCopy::TSkipReason why, int error) override
    {
        m_skipped << FileCopy::SkipText(path, why, error);
    }

    const QStringList &SkippedItems() const { return m_skipped; }

private:
    void Between()
    {
        if (m_between)
            m_between();
    }
    static QString TakeOut(const QByteArray &path, const Exception &e)
    {
        return QStringLiteral("%1 was not copied: %2").arg(NativeNames::Display(NativeNames::Decode(path)), e.Message());
    }

    std::function<void()> m_between;
    std::vector<TIntf<IFSItem>> m_folders;
    QStringList m_skipped;
};

} // namespace

QStringList CopyDiskFolderInto(const QByteArray &folder, IFSItem *target, const QString &name,
                               const std::function<void()> &between)
{
    TCopyInto copy(FolderIn(*target, name), between);
    if (!TreeWalk::WalkFolder(folder, copy))
        return {FileCopy::SkipText(folder, FileCopy::TSkipReason::Unreadable, errno)};
    return copy.SkippedItems();
}
