#pragma once

#include "browser/BrowserContext.h"
#include "viewing/EditorHost.h"

// The built-in editor's view of the browser: the preview's picture, the
// selected item's folder and name, and the preview and list to update after
// a save.
class TBrowserEditorHost : public IEditorHost {
public:
    explicit TBrowserEditorHost(IBrowserContext &context) : m_ctx(context) {}

    const TQvImage *Picture() override;
    QString FolderPath() override;
    QString FileName() override;
    void ShowSavedPicture(std::unique_ptr<TQvImage> picture) override;
    void RelistFolder() override;

private:
    IBrowserContext &m_ctx;
};
