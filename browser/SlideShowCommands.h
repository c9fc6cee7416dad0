#pragma once

#include "browser/BrowserContext.h"
#include "viewing/SlideShowHost.h"

#include <QObject>
#include <QPointer>

class TfrmSlideShow;

// The browser's side of the slide show: the start commands of the menus, the
// Slide-show button and its layout drop-down, and what the show asks back
// (delete through the browser, select the last picture when it closes, end
// the program).
class TSlideShowCommands : public QObject, public ISlideShowHost {
    Q_OBJECT
public:
    explicit TSlideShowCommands(IBrowserContext &context);
    ~TSlideShowCommands() override;

    // Starts settings set `set` (0 … 10) with the selection (`fromSelection`)
    // or the whole list; `singleImage` starts the paused one-picture show.
    void Start(int set, bool fromSelection, bool singleImage);
    // The starts of the command line: "/v" a picture (the paused show on it,
    // stepping through its folder), "/s" a folder, "-0" … "-9" a settings
    // set. Each shows "Exit Application". True when a show is on screen, so
    // the browser stays hidden.
    // `exitApplication`: the show is the program's only window (the command
    // line); a picture dropped from another program opens it beside the browser.
    bool ViewFile(const QString &path, bool exitApplication = true);
    bool ShowFolder(const QString &folder);
    bool StartSet(int set);

    // ISlideShowHost
    bool DeleteShownFile(const QString &path) override;
    void SlideShowClosed(const QString &lastShownPath) override;
    void ExitProgram() override;
    TCdPlayer *CdPlayer() override { return m_ctx.CdPlayer(); }

private:
    void ConnectItems();
    void SettingsMenuOpening();
    QString CurrentFolder() const;

    IBrowserContext &m_ctx;
};
