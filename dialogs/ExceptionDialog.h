#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The error report window: a one-line summary, and on request the full
// report, which the user may print, save or hand to the mail program.
class TfrmException : public QDialog {
    Q_OBJECT
public:
    explicit TfrmException(QWidget *parent = nullptr);
    ~TfrmException() override;

    // The window `ReportError` opens, modal; the process-wide reference
    // (ErrorReportOpen) is set while it is open.
    static void Report(const QString &module, const QString &error, const QString &exceptionClass, QWidget *parent);
    // The open window, if any.
    static TfrmException *Instance();

    void ShowReport(const QString &program, const QString &version, const QString &module, const QString &error,
                    const QString &exceptionClass);
    QString ReportText() const;

    static constexpr int kCollapsedHeight = 89;
    static constexpr int kExpandedHeight = 432;

    // Escape closes like OK.
    void reject() override { accept(); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void btnDetailsClick();
    void btnPrintClick();
    void btnEMailClick();
    void btnSaveToFileClick();
    void SetHeight(int height);

    QString m_program;
    QLabel *imgError;
    QLabel *lblErrorLocation;
    QPlainTextEdit *memError;
    QPushButton *btnOk;
    QPushButton *btnDetails;
    QPushButton *btnPrint;
    QPushButton *btnEMail;
    QPushButton *btnSaveToFile;
    QPushButton *btnHelp;
};
