#pragma once

#include <QString>

#include <memory>

class TQvImage;

// What the built-in editor needs from the window that opens it: the picture
// it shows, where that picture lives, and where a saved copy goes back to.
class IEditorHost {
public:
    // The picture to edit; the editor copies it at once and keeps no pointer.
    virtual const TQvImage *Picture() = 0;
    // The folder of the picture and its file name (the saved file's place).
    virtual QString FolderPath() = 0;
    virtual QString FileName() = 0;
    // A copy of what was just written, for the opener to show.
    virtual void ShowSavedPicture(std::unique_ptr<TQvImage> picture) = 0;
    // A file was added to a folder: the opener lists its folder again.
    virtual void RelistFolder() = 0;

protected:
    ~IEditorHost() = default;
};
