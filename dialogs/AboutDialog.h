#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTextBrowser;

// The about window: the program's picture and version, its description,
// the licence and the system information of the error report.
class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget *parent = nullptr);

    // The fixed texts; the description names the program where it says "[App Name]".
    static QString DescriptionText();
    static QString LicenseText();
    static QString NoticeText();

    QTabWidget *pcAbout;
    QLabel *imgAbout;
    QLabel *lblVersion;
    QLabel *lblNotice;
    QTextBrowser *memDescription;
    QTextBrowser *memLicense;
    QPlainTextEdit *Memo1;
    QPushButton *btnOK;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
