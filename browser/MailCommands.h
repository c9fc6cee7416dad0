#pragma once

#include "browser/BrowserContext.h"

#include <QObject>

// The browser's Send: the selected files (never folders) as attachments of
// a new mail. Pictures inside a stealth drive are not offered.
class TMailCommands : public QObject {
    Q_OBJECT
public:
    explicit TMailCommands(IBrowserContext &context);

    void Send();

private:
    IBrowserContext &m_ctx;
};
