#pragma once

#include "browser/BrowserContext.h"

#include <QObject>

// The Help menu's windows: Tip of the Day (not while a slide show is open;
// the browser is disabled while it shows) and About.
class THelpWindowCommands : public QObject {
    Q_OBJECT
public:
    explicit THelpWindowCommands(IBrowserContext &context);

    void TipOfTheDay();
    void About();

private:
    IBrowserContext &m_ctx;
};
