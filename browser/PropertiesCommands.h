#pragma once

#include "browser/BrowserContext.h"

#include <QObject>

// The browser's Properties: the item properties window on the selected item,
// from the Image menu, the list's pop-up and the Properties button.
class TPropertiesCommands : public QObject {
    Q_OBJECT
public:
    explicit TPropertiesCommands(IBrowserContext &context);

    void ShowProperties();

private:
    IBrowserContext &m_ctx;
};
