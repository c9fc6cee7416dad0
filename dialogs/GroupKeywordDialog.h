#pragma once

#include "filesys/FSItem.h"
#include "filesys/KeywordSet.h"

#include <QDialog>
#include <QList>
#include <QListWidget>

class QPushButton;

// The check list of the keyword dialogs: one row per keyword name. A click on
// a row's text toggles it between checked and unchecked, as a click on its
// box does; a partly checked row becomes checked.
class TKeywordCheckList : public QListWidget {
    Q_OBJECT
public:
    explicit TKeywordCheckList(QWidget *parent = nullptr);

    // One unchecked row per name.
    void SetNames(const QStringList &names);
    // The keywords whose rows are fully checked.
    TKeywordSet CheckedSet() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QListWidgetItem *m_pressed = nullptr;
    Qt::CheckState m_pressedState = Qt::Unchecked;
};

// What the keyword dialogs share: 347 pixels wide and fixed in width, at
// least 100 high, centred on the screen, no title-bar buttons, the check list
// filling the window above the buttons.
void SetUpKeywordDialog(QDialog &dialog, TKeywordCheckList *list, const QList<QPushButton *> &buttons);

// "Group Keyword Assign": the keywords of several pictures at once. A row is
// checked when every selected picture has the keyword, unchecked when none
// has it and partly checked when some have. OK gives each selected picture
// that has a record exactly the checked keywords.
class TfrmGroupKeywordAssign : public QDialog {
    Q_OBJECT
public:
    // The rows are the names of the keywords file (none when it is missing);
    // their states come from the records of `items` (items without one are
    // left out).
    explicit TfrmGroupKeywordAssign(const QList<TIntf<IFSItem>> &items, QWidget *parent = nullptr);

    TKeywordCheckList *cklstKeywords;
    QPushButton *btnOK;
    QPushButton *btnCancel;
    QPushButton *btnHelp;

    TKeywordSet CheckedKeywords() const { return cklstKeywords->CheckedSet(); }
    // SetInfo(checked set, its own description, "", "") on the record of each
    // item that has one.
    void ApplyKeywords();

    // Shows the dialog modally and applies the keywords on OK; true then.
    static bool Execute(const QList<TIntf<IFSItem>> &items, QWidget *parent = nullptr);

private Q_SLOTS:
    void btnHelpClick();

private:
    QList<TIntf<IFSItem>> m_items;
};
