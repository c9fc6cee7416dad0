#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TDirTreeView;

// "Save Image As": a folder (any mounted file system, a stealth drive too),
// a file name and one of the editor's picture types. OK refuses a name that
// cannot be a file name, and stays open without a folder.
class TfrmSaveFile : public QDialog {
    Q_OBJECT
public:
    // The file-system registry must exist (the tree registers with it).
    explicit TfrmSaveFile(QWidget *parent = nullptr);
    ~TfrmSaveFile() override;

    QLabel *lblDir;
    TDirTreeView *dtDir;
    QLabel *lblFileType;
    QComboBox *cmbFileType;
    QLabel *lblFilename;
    QLineEdit *txtFilename;
    QPushButton *btnOK;
    QPushButton *btnCancel;

    // Selects the folder at the path; false when the tree cannot reach it.
    bool SetPath(const QString &path);
    // The selected folder's path; empty when none is selected.
    QString SelectedPath() const;
    QString FileName() const;
    void SetFileName(const QString &name);
    int FileType() const;
    void SetFileType(int type);

    // Runs the window modally: true when OK closed it.
    bool Execute();

    void accept() override;
};
