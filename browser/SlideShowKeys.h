#pragma once

#include "browser/BrowserContext.h"

#include <QObject>

class QKeySequence;

// While a slide show window exists, a key that is one of the browser's menu
// shortcuts goes to the show instead, and the browser's own item does not
// run: the show is the window the user is working with.
class TSlideShowKeys : public QObject {
    Q_OBJECT
public:
    explicit TSlideShowKeys(IBrowserContext &context);
    ~TSlideShowKeys() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool IsMenuShortcut(const QKeySequence &key, const QObject *show) const;

    IBrowserContext &m_ctx;
    bool m_forwarding = false;
};
