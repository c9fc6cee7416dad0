#pragma once

#include "browser/BrowserContext.h"

#include <QObject>
#include <QTimer>

// The browser's Print and Print Setup. Print waits for the selected picture
// without blocking: it asks the preview for it and opens the print window
// when the picture is there; a picture that cannot be loaded (the loader
// says so) or a selection that moves on ends the wait without a window.
class TPrintCommands : public QObject {
    Q_OBJECT
public:
    explicit TPrintCommands(IBrowserContext &context);

    void Print();
    void PrintSetup();
    // A print waits for its picture.
    bool Waiting() const { return m_wait.isActive(); }

private:
    void CheckPicture();
    bool PictureReady() const;
    void OpenPrintWindow();

    IBrowserContext &m_ctx;
    QString m_path;
    QString m_caption;
    QTimer m_wait;
};
