#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The rename window of the sorter: the user types the selected file's new
// name. OK keeps the window open until the name passes the file-name check.
class TfrmRenameFile : public QDialog {
    Q_OBJECT
public:
    explicit TfrmRenameFile(QWidget *parent = nullptr);
    ~TfrmRenameFile() override;

    QLabel *imgRename;
    QLabel *lblRename;
    QLineEdit *txtRename;
    QPushButton *btnOK;
    QPushButton *btnCancel;

    // The name to start from (all of it selected) and the name typed.
    void SetFileName(const QString &name);
    QString FileName() const;

    // Runs the window modally: true when OK closed it.
    bool Execute();

public Q_SLOTS:
    void accept() override;
};
