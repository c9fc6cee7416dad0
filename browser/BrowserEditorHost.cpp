/*
 * Answers the built-in editor's questions from the browser context and applies its results back to
 * the browser. The picture comes from the preview control. The folder and file name come from the
 * tree's current node or the list's selection. After a save, the new picture goes into the
 * preview, and the listing is refreshed with the edited file selected again.
 */
#include "browser/BrowserEditorHost.h"

#include "pictures/QvImage.h"
#include "widgets/DirTreeView.h"
#include "widgets/QvListView.h"
#include "widgets/QvPreview.h"

#include <QAction>

const TQvImage *TBrowserEditorHost::Picture() { return m_ctx.PreviewControl()->Image(); }

QString TBrowserEditorHost::FolderPath()
{
    if (TQvTreeNode *node = m_ctx.State().CurrentNode; node && node->Item())
        return node->Item()->GetPath();
    // No folder listed (a search result): the item's own folder.
    IFSItem *item = m_ctx.List()->Selected();
    if (!item)
        return QString();
    const QString path = item->GetPath();
    // Keeps everything up to and including the last slash, so "/pics/a.jpg" gives "/pics/". A path
    // with no slash gives lastIndexOf -1 and left(0), an empty string.
    return path.left(path.lastIndexOf(u'/') + 1);
}

QString TBrowserEditorHost::FileName()
{
    IFSItem *item = m_ctx.List()->Selected();
    return item ? item->GetFileName() : QString();
}

void TBrowserEditorHost::ShowSavedPicture(std::unique_ptr<TQvImage> picture)
{
    m_ctx.PreviewControl()->SetImage(std::move(picture));
}

void TBrowserEditorHost::RelistFolder()
{
    IFSItem *item = m_ctx.List()->Selected();
    // The path must be read before the refresh, because the refresh changes the selection.
    const QString selected = item ? item->GetPath() : QString();
    if (QAction *refresh = m_ctx.Actions().mnuView_Refresh)
        refresh->trigger();
    // A refresh selects the first item; the edited picture stays selected.
    if (!selected.isEmpty())
        m_ctx.ShowFile(selected);
}
