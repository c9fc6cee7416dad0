/*
 * Walks the folder tree through the file system's items and, for each file whose first block has a
 * tag, reads the content through a read-only stream and verifies it against the tag. A mismatch
 * becomes a DamagedContent finding with First set to the file's first block. Format errors from a
 * file or a folder are swallowed so that only the structure check reports them.
 */
#include "stealth/ContentCheck.h"

#include "stealth/CFSItem.h"
#include "stealth/CFileSystem.h"
#include "stealth/CompoundStream.h"
#include "stealth/ContentTags.h"
#include "stealth/StealthErrors.h"

namespace {

// Recurses depth-first; a format error while reading a subfolder skips only that subtree.
void CheckFolder(IFSItem *folder, const QString &path, TContentTags &tags, ICompoundDisk &disk,
                 std::vector<TCheckFinding> &findings)
{
    folder->LoadFiles();
    folder->LoadFolders();
    const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    const TFSItemList *files = folder->GetFiles();
    for (int i = 0; files && i < files->Count(); ++i) {
        auto *file = dynamic_cast<TCFSItem *>(files->Item(i));
        if (!file)
            continue;
        TContentTag tag;
        // Files without a tag are not checked.
        if (!tags.Find(file->Entry()->FirstBlock, tag))
            continue;
        const QString name = prefix + file->GetFileName();
        bool sound = false;
        try {
            TCompoundStream stream(TIntf<ICompoundDisk>(&disk), smRead, file->Entry());
            sound = VerifyContent(tag, tags.Key(), stream);
        } catch (const ECompoundFormatError &) {
            continue; // the structure check names it
        }
        if (!sound) {
            TCheckFinding f{TCheckIssue::DamagedContent, file->Entry()->FirstBlock, 1, name,
                            DamagedContentText(name)};
            f.First = file->Entry()->FirstBlock;
            findings.push_back(f);
        }
    }
    const TFSItemList *folders = folder->GetFolders();
    for (int i = 0; folders && i < folders->Count(); ++i) {
        IFSItem *sub = folders->Item(i);
        try {
            CheckFolder(sub, prefix + sub->GetFileName(), tags, disk, findings);
        } catch (const ECompoundFormatError &) {
            // A folder that cannot be read is the structure check's finding.
        }
    }
}

} // namespace

std::vector<TCheckFinding> CheckContents(TCFileSystem &fs)
{
    std::vector<TCheckFinding> findings;
    TIntf<TContentTags> tags = fs.Tags();
    TCompoundLock lock(&fs.Disk());
    CheckFolder(fs.GetRoot().get(), QStringLiteral("/"), *tags, fs.Disk(), findings);
    return findings;
}
