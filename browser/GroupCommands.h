#pragma once

#include "browser/BrowserContext.h"

#include <QObject>

// The commands on the whole selection: "&Group Rename..." and
// "Group &Keyword Assign...".
class TGroupCommands : public QObject {
    Q_OBJECT
public:
    explicit TGroupCommands(IBrowserContext &context);

    void GroupRename();
    void GroupKeywordAssign();

private:
    QList<TIntf<IFSItem>> SelectedItems();

    IBrowserContext &m_ctx;
};
