#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class QWidget;
class TDirTreeView;
class TQvTreeNode;

// The folder picker: a sizeable window with the folder tree (every mounted
// file system, the disk and each open stealth drive) and OK / Cancel below.
// The caption names the folder selected.
class TfrmSelectDir : public QDialog {
    Q_OBJECT
public:
    // The file-system registry must exist (the tree registers with it).
    explicit TfrmSelectDir(QWidget *parent = nullptr);
    ~TfrmSelectDir() override;

    TDirTreeView *dtree;
    QWidget *pnlSelectDir;
    QPushButton *btnOK;
    QPushButton *btnCancel;

    // Expands the first root one level and selects the folder at the path;
    // a path the tree cannot reach leaves the selection as it is and gives false.
    bool SetPath(const QString &path);
    // The selected folder's path; empty when none is selected.
    QString SelectedPath() const;

    // Runs the window modally: true when OK closed it.
    bool Execute();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void dtreeChange(TQvTreeNode *node);
    void PlaceButtons();
};

// A field's "Select Folder": the picker opens at the field's folder when it is
// one (else at `whenEmpty` for an empty field, if given, else at the disk
// root) and writes the chosen folder back on OK. True when it did.
bool SelectDirectoryFor(QLineEdit *field, QWidget *parent = nullptr, const QString &whenEmpty = QString());
