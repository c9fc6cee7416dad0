#pragma once

#include <QDialog>
#include <QStringList>

#include <atomic>
#include <memory>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QThread;
class QTreeWidget;
class TSmtpSession;

// "Send Mail": pictures as attachments of one mail through an SMTP server.
// The window gathers the fields and the attachments; the message is built and
// sent on a worker thread, so the window stays responsive and Cancel ends
// the session.
class TfrmMail : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMail(QWidget *parent = nullptr);
    ~TfrmMail() override;

    // The browser's send: the files (never folders) as attachments, modal.
    static int Execute(const QStringList &paths, QWidget *parent);

    void AddAttachment(const QString &path);
    QStringList Attachments() const;
    // Sending or a connection test runs.
    bool Busy() const { return m_worker != nullptr; }

    void done(int result) override;

signals:
    // A send ended: sent or not.
    void SendFinished(bool sent);
    // A connection test ended.
    void ConnectFinished(bool connected);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void btnSendClick();
    void btnAddFileClick();
    void btnDeleteFileClick();
    void btnConnectClick();
    void btnDisconnectClick();
    void btnCancelClick();
    void UpdateDeleteButton();
    bool Validate();
    void SetStatus(const QString &text);
    void SetBusy(bool busy);
    void SendDone(bool ok, bool cancelled, const QString &error);
    void ConnectDone(bool ok, const QString &error);
    void LoadSettings();
    void SaveSettings();

    QTabWidget *pcMail;
    QLineEdit *txtRecipient;
    QLineEdit *txtCC;
    QLineEdit *txtSubject;
    QPlainTextEdit *rtfMessage;
    QTreeWidget *lvAttachments;
    QPushButton *btnAddFile;
    QPushButton *btnDeleteFile;
    QLineEdit *txtHost;
    QLineEdit *txtPort;
    QLineEdit *txtUserID;
    QLineEdit *txtPassword;
    QLineEdit *txtUserName;
    QLineEdit *txtUserEMail;
    QPushButton *btnConnect;
    QPushButton *btnDisconnect;
    QPlainTextEdit *memoInfo;
    QPushButton *btnSend;
    QPushButton *btnCancel;
    QPushButton *btnHelp;
    QStatusBar *sbMail;

    bool m_loaded = false;
    // The session of Connect, kept open until Disconnect.
    std::shared_ptr<TSmtpSession> m_connection;
    QThread *m_worker = nullptr;
    std::shared_ptr<std::atomic_bool> m_cancel;
    // The window was closed while the worker ran: the result to close with.
    int m_closeResult = -1;
};
