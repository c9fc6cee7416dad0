#pragma once

#include "browser/BrowserContext.h"

#include <QObject>

// Tools > Preferences: the settings dialog, and after "OK" the settings
// applied again to the browser and to an open slide show.
class TPreferencesCommands : public QObject {
    Q_OBJECT
public:
    explicit TPreferencesCommands(IBrowserContext &context);

    // Opens the dialog on `page` (0 the remembered one, 1 Browser, 2 General,
    // 3 Slide Show). True after "OK".
    bool OpenPreferences(int page);

private:
    IBrowserContext &m_ctx;
};
