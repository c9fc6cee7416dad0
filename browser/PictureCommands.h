#pragma once

#include "browser/BrowserContext.h"
#include <QImage>
#include <QObject>
#include <QStringList>

#include <functional>

class IFSItem;
class TQvImage;

// The browser's picture commands: View, Edit, Copy to Clipboard and Set As
// Wallpaper. They work on the selection and on the picture the preview
// control holds.
class TPictureCommands : public QObject {
    Q_OBJECT
public:
    explicit TPictureCommands(IBrowserContext &context);

    // The selected pictures in a plain viewer window, fitted; the preview's
    // picture is reused when it is the first of them.
    void View();
    // The built-in editor when "Use Quivella Editor" is set, else the program
    // of "Edit With" with the picture's path as its one argument.
    void Edit();
    // The preview's picture, at its own size, onto the system clipboard.
    void CopyToClipboard();
    // The preview's picture written to the wallpaper bitmap and handed to the
    // desktop; errors are shown to the user.
    void SetAsWallpaper();

    // Starts an outside program detached, with an argument list (never a
    // shell line). Tests install a fake; an empty one restores the real one.
    using TProgramStarter = std::function<bool(const QString &program, const QStringList &arguments)>;
    static TProgramStarter SetProgramStarter(TProgramStarter starter);

private:
    void ConnectItems();

    IBrowserContext &m_ctx;
};

// An upright copy of the picture at 1:1 whose format follows its depth
// (1 bit mono, 4 and 8 bits indexed, else 24 bits); null when it has none.
QImage PictureToQImage(const TQvImage &image);
