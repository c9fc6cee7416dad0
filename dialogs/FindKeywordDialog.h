#pragma once

#include "filesys/KeywordSet.h"
#include "dialogs/GroupKeywordDialog.h"

#include <QDialog>

class QPushButton;

// "Find Keyword": the keywords to look for, one row per name of the keywords
// file, all unchecked at first. The result is the set checked on OK.
class TfrmFindKeyword : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFindKeyword(QWidget *parent = nullptr);

    TKeywordCheckList *cklstKeywords;
    QPushButton *btnOK;
    QPushButton *btnCancel;

    TKeywordSet CheckedKeywords() const { return cklstKeywords->CheckedSet(); }

    // Shows the dialog modally; on OK, `result` gets the checked set and the
    // answer is true. Cancel leaves `result` alone.
    static bool Execute(TKeywordSet &result, QWidget *parent = nullptr);
};
