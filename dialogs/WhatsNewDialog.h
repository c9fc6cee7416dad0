#pragma once

#include <QDialog>

class QPushButton;
class QTextEdit;

// The release notes: a read-only text and a way to print it.
class TfrmWhatsNew : public QDialog {
    Q_OBJECT
public:
    explicit TfrmWhatsNew(QWidget *parent = nullptr);

    static QString ReleaseNotes();

    QTextEdit *memWhatsNew;
    QPushButton *btnPrint;
    QPushButton *btnOK;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void PrintClick();
};
