#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;
class TDirTreeView;
class TQvTreeNode;

// The favourite-folder dialog: a nickname and a folder, typed or chosen in
// the tree. With AutoName set, a folder chosen in the tree names the
// favourite until the user types a name.
class TfrmSelectFavoriteDirectory : public QDialog {
    Q_OBJECT
public:
    // The file-system registry must exist (the tree registers with it).
    explicit TfrmSelectFavoriteDirectory(QWidget *parent = nullptr);
    ~TfrmSelectFavoriteDirectory() override;

    QLabel *lblExplination;
    QLineEdit *txtName;
    QLineEdit *txtDirectory;
    TDirTreeView *dtPath;
    QPushButton *btnOK;
    QPushButton *btnCancel;
    QPushButton *btnHelp;
    bool AutoName = false;

    // The directory field, and the tree moved there (a folder it cannot
    // reach leaves the tree as it is).
    void SetDirectory(const QString &path);
    // The names OK refuses as duplicates (the open favourites list); none
    // given, no check.
    void SetTakenNames(const QStringList &names) { m_taken = names; m_checkNames = true; }
    // The folder chosen in the tree; empty when none is.
    QString TreePath() const;

protected:
    void accept() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void TreeChanged(TQvTreeNode *node);

    QStringList m_taken;
    bool m_checkNames = false;
};
