#pragma once

#include "filesys/FSItem.h"

#include <QDialog>

#include <exception>

class QLabel;
class QLineEdit;
class QPushButton;

// The window in which the user names the file being transferred when its
// name is taken at the destination.
class TfrmFORename : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFORename(QWidget *parent = nullptr);
    ~TfrmFORename() override;

    QLabel *lblOriginalName;
    QLabel *lblRenameTo;
    QLabel *lblCurrentName;
    QLineEdit *edtNewName;
    QPushButton *btnOK;
    QPushButton *btnCancel;

    // The folder the new name must be free in, and the name to start from.
    void SetTarget(IFSItem *folder, const QString &currentName);
    QString NewName() const;
    // A usable name that the target folder does not have. Errors of the
    // folder's lookup pass through.
    bool NameIsFree(const QString &name);

    // Runs the window modally: true when OK closed it. An error from the
    // folder's lookup is passed on from here.
    bool Execute();

public Q_SLOTS:
    void accept() override;

private Q_SLOTS:
    void edtNewNameChange(const QString &text);

private:
    TIntf<IFSItem> m_folder;
    std::exception_ptr m_error;
};
