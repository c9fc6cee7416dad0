/*
 * Builds a three-tab mail window (message and attachments, SMTP setup, a read-only help text) that
 * sends the message or tests a connection on a worker thread. Send and Connect each create a fresh
 * shared cancel flag and a QThread. The worker reports back only through queued calls that run on
 * the main thread and check a QPointer to the dialog first. Exactly one SendDone or ConnectDone
 * then joins and deletes the thread and ends the busy state. While a worker runs, closing only
 * sets the cancel flag and remembers the result, and the Done handler finishes the close. Settings
 * are loaded on the first show and saved on close, never including the password.
 */
#include "dialogs/MailDialog.h"

#include "base/Messages.h"
#include "dialogs/DialogProvider.h"
#include "filesys/FileSystem.h"
#include "services/ErrorLog.h"
#include "services/Help.h"
#include "services/MailMessage.h"
#include "services/Preferences.h"
#include "services/SmtpSender.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kMailKey = QStringLiteral("General\\Mail");

const char *const kInformationLocation =
    "Where to find your SMTP server settings\n"
    "\n"
    "The outgoing mail server (SMTP server), its port and your user name are in\n"
    "the account settings of your mail program or on your provider's help pages.\n"
    "\n"
    "Thunderbird: Account Settings, Outgoing Server (SMTP), select the server and\n"
    "choose Edit.\n"
    "Evolution: Edit, Accounts, edit the account, Sending Email.\n"
    "KMail: Settings, Configure KMail, Accounts, Sending.\n"
    "\n"
    "Common services:\n"
    "  Gmail         smtp.gmail.com, port 587 (or 465); an app password is needed\n"
    "  Outlook.com   smtp-mail.outlook.com, port 587\n"
    "  Yahoo Mail    smtp.mail.yahoo.com, port 465; an app password is needed\n"
    "  iCloud Mail   smtp.mail.me.com, port 587; an app-specific password is needed\n"
    "  GMX           mail.gmx.net, port 587\n"
    "\n"
    "Port 587 is the usual submission port: the connection is encrypted with\n"
    "STARTTLS before your name and password are sent. Port 465 is encrypted from\n"
    "the start. Port 25 is for servers inside your own network; most providers\n"
    "refuse mail from home connections on it.\n"
    "\n"
    "User ID is usually your full e-mail address. The password is used for this\n"
    "window only and is never stored; it is sent only over an encrypted\n"
    "connection.\n";

// Only creates the line edit with its object name; callers place it in a layout.
QLineEdit *Field(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

// A tooltip is set only when `tip` is not empty.
QPushButton *Button(QWidget *parent, const char *name, const QString &caption, const QString &tip = {})
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    if (!tip.isEmpty())
        b->setToolTip(tip);
    return b;
}

} // namespace

TfrmMail::TfrmMail(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmMail"));
    setWindowTitle(QStringLiteral("Send Mail"));
    auto *root = new QVBoxLayout(this);
    pcMail = new QTabWidget(this);
    pcMail->setObjectName(QStringLiteral("pcMail"));
    root->addWidget(pcMail);

    // Mail
    auto *mail = new QWidget;
    mail->setObjectName(QStringLiteral("tsMail"));
    auto *mailLayout = new QVBoxLayout(mail);
    auto *fields = new QFormLayout;
    txtRecipient = Field(mail, "txtRecipient");
    txtCC = Field(mail, "txtCC");
    txtSubject = Field(mail, "txtSubject");
    txtRecipient->setPlaceholderText(QStringLiteral("Addresses separated by ; or ,"));
    fields->addRow(QStringLiteral("To:"), txtRecipient);
    fields->addRow(QStringLiteral("Cc:"), txtCC);
    fields->addRow(QStringLiteral("Subject:"), txtSubject);
    mailLayout->addLayout(fields);
    rtfMessage = new QPlainTextEdit(mail);
    rtfMessage->setObjectName(QStringLiteral("rtfMessage"));
    mailLayout->addWidget(rtfMessage, 2);
    auto *attachRow = new QHBoxLayout;
    lvAttachments = new QTreeWidget(mail);
    lvAttachments->setObjectName(QStringLiteral("lvAttachments"));
    lvAttachments->setColumnCount(2);
    lvAttachments->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Path")});
    lvAttachments->setRootIsDecorated(false);
    lvAttachments->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvAttachments->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    attachRow->addWidget(lvAttachments, 1);
    auto *attachButtons = new QVBoxLayout;
    btnAddFile = Button(mail, "btnAddFile", QStringLiteral("Add File"), QStringLiteral("Add Attachments"));
    btnDeleteFile = Button(mail, "btnDeleteFile", QStringLiteral("Delete File"), QStringLiteral("Delete Attachments"));
    // Clicking it must not take the focus from the list, which enables it.
    btnDeleteFile->setFocusPolicy(Qt::NoFocus);
    // Starts disabled; UpdateDeleteButton enables it only while the list has focus and a
    // selection.
    btnDeleteFile->setEnabled(false);
    attachButtons->addWidget(btnAddFile);
    attachButtons->addWidget(btnDeleteFile);
    attachButtons->addStretch();
    attachRow->addLayout(attachButtons);
    mailLayout->addLayout(attachRow, 1);
    pcMail->addTab(mail, QStringLiteral("Mail"));

    // Setup
    auto *setup = new QWidget;
    setup->setObjectName(QStringLiteral("tsSetup"));
    auto *setupLayout = new QVBoxLayout(setup);
    auto *server = new QFormLayout;
    txtHost = Field(setup, "txtHost");
    txtPort = Field(setup, "txtPort");
    txtUserID = Field(setup, "txtUserID");
    txtPassword = Field(setup, "txtPassword");
    txtPassword->setEchoMode(QLineEdit::Password);
    txtUserName = Field(setup, "txtUserName");
    txtUserEMail = Field(setup, "txtUserEMail");
    const auto row = [&](const QString &caption, QLineEdit *edit) {
        auto *label = new QLabel(caption, setup);
        // The buddy makes the label's & mnemonic move focus to its field.
        label->setBuddy(edit);
        server->addRow(label, edit);
    };
    row(QStringLiteral("&SMTP Server:"), txtHost);
    row(QStringLiteral("&Port: "), txtPort);
    row(QStringLiteral("&User ID:"), txtUserID);
    row(QStringLiteral("Pass&word:"), txtPassword);
    row(QStringLiteral("Your &Name: "), txtUserName);
    row(QStringLiteral("Your &E-Mail Address: "), txtUserEMail);
    setupLayout->addLayout(server);
    auto *connectRow = new QHBoxLayout;
    connectRow->addWidget(new QLabel(QStringLiteral("You can use these to check to see if you can connect."), setup), 1);
    btnConnect = Button(setup, "btnConnect", QStringLiteral("Connect"));
    btnDisconnect = Button(setup, "btnDisconnect", QStringLiteral("Disconnect"));
    btnDisconnect->setEnabled(false);
    connectRow->addWidget(btnConnect);
    connectRow->addWidget(btnDisconnect);
    setupLayout->addLayout(connectRow);
    setupLayout->addStretch();
    pcMail->addTab(setup, QStringLiteral("Setup"));

    // Information Location
    memoInfo = new QPlainTextEdit;
    memoInfo->setObjectName(QStringLiteral("memoInfo"));
    memoInfo->setReadOnly(true);
    pcMail->addTab(memoInfo, QStringLiteral("Information Location"));
    connect(pcMail, &QTabWidget::currentChanged, this, [this](int page) {
        // The text is loaded the first time the tab is shown; the emptiness check stops later
        // visits from setting it again.
        if (pcMail->widget(page) == memoInfo && memoInfo->toPlainText().isEmpty())
            memoInfo->setPlainText(QString::fromUtf8(kInformationLocation));
    });

    auto *buttons = new QHBoxLayout;
    btnSend = Button(this, "btnSend", QStringLiteral("Send"), QStringLiteral("Send Message"));
    btnCancel = Button(this, "btnCancel", QStringLiteral("Cancel"));
    btnHelp = Button(this, "btnHelp", QStringLiteral("Help"));
    // Send is neither default nor auto-default, so pressing Enter in a field does not trigger this
    // button.
    btnSend->setDefault(false);
    btnSend->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(btnSend);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    root->addLayout(buttons);
    sbMail = new QStatusBar(this);
    sbMail->setObjectName(QStringLiteral("sbMail"));
    sbMail->setSizeGripEnabled(false);
    root->addWidget(sbMail);

    connect(btnSend, &QPushButton::clicked, this, &TfrmMail::btnSendClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmMail::btnCancelClick);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpTopic(HelpTopic::Mail); });
    connect(btnAddFile, &QPushButton::clicked, this, &TfrmMail::btnAddFileClick);
    connect(btnDeleteFile, &QPushButton::clicked, this, &TfrmMail::btnDeleteFileClick);
    connect(btnConnect, &QPushButton::clicked, this, &TfrmMail::btnConnectClick);
    connect(btnDisconnect, &QPushButton::clicked, this, &TfrmMail::btnDisconnectClick);
    connect(lvAttachments, &QTreeWidget::itemSelectionChanged, this, &TfrmMail::UpdateDeleteButton);
    // Focus moves matter because the delete button depends on whether the list has focus, not only
    // on the selection.
    connect(qApp, &QApplication::focusChanged, this, &TfrmMail::UpdateDeleteButton);

    resize(560, 480);
}

TfrmMail::~TfrmMail()
{
    // Dropped first so that focus changes while child widgets are being destroyed cannot call
    // UpdateDeleteButton.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    if (m_worker) {
        // The worker is asked to stop and is joined before it is deleted. Its queued posts find
        // the QPointer null and do nothing.
        m_cancel->store(true);
        m_worker->wait();
        delete m_worker;
    }
}

int TfrmMail::Execute(const QStringList &paths, QWidget *parent)
{
    TfrmMail dlg(parent);
    for (const QString &path : paths)
        dlg.AddAttachment(path);
    return ExecDialog(dlg);
}

void TfrmMail::AddAttachment(const QString &path)
{
    // One icon provider is shared by every call.
    static const QFileIconProvider icons;
    const QFileInfo info(path);
    // Column 1 holds the full path, which Attachments reads back. Column 0 is only the file name.
    auto *item = new QTreeWidgetItem(lvAttachments, {info.fileName(), path});
    item->setIcon(0, icons.icon(info));
}

QStringList TfrmMail::Attachments() const
{
    QStringList out;
    for (int i = 0; i < lvAttachments->topLevelItemCount(); ++i)
        out << lvAttachments->topLevelItem(i)->text(1);
    return out;
}

void TfrmMail::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Settings load and the focus goes to the subject on the first show only; later shows change
    // nothing.
    if (m_loaded)
        return;
    m_loaded = true;
    LoadSettings();
    ApplyGeneralFont(this);
    txtSubject->setFocus();
}

void TfrmMail::LoadSettings()
{
    txtHost->setText(ReadSettingString(kMailKey, QStringLiteral("Host"), {}));
    txtPort->setText(ReadSettingString(kMailKey, QStringLiteral("Port"), QStringLiteral("25")));
    txtUserID->setText(ReadSettingString(kMailKey, QStringLiteral("UserID"), {}));
    txtUserName->setText(ReadSettingString(kMailKey, QStringLiteral("UserName"), {}));
    txtUserEMail->setText(ReadSettingString(kMailKey, QStringLiteral("UserEMail"), {}));
    // Stored recipients are used only when none were set before the window was shown.
    if (txtRecipient->text().isEmpty()) {
        txtRecipient->setText(ReadSettingString(kMailKey, QStringLiteral("SendTo"), {}));
        txtCC->setText(ReadSettingString(kMailKey, QStringLiteral("CCTo"), {}));
    }
}

// Called only from done() after a first show, so a window that was never shown does not overwrite
// the stored values with empty fields.
void TfrmMail::SaveSettings()
{
    // The password is never stored.
    WriteSettingString(kMailKey, QStringLiteral("Host"), txtHost->text());
    WriteSettingString(kMailKey, QStringLiteral("Port"), txtPort->text());
    WriteSettingString(kMailKey, QStringLiteral("UserID"), txtUserID->text());
    WriteSettingString(kMailKey, QStringLiteral("UserName"), txtUserName->text());
    WriteSettingString(kMailKey, QStringLiteral("UserEMail"), txtUserEMail->text());
    WriteSettingString(kMailKey, QStringLiteral("SendTo"), txtRecipient->text());
    WriteSettingString(kMailKey, QStringLiteral("CCTo"), txtCC->text());
}

void TfrmMail::done(int result)
{
    if (m_worker) {
        // Closing while sending cancels; the window closes when the worker ends.
        m_cancel->store(true);
        m_closeResult = result;
        return;
    }
    if (m_loaded)
        SaveSettings();
    QDialog::done(result);
}

void TfrmMail::UpdateDeleteButton()
{
    // Enabled only when idle, when the list holds the focus and when at least one row is selected.
    btnDeleteFile->setEnabled(!Busy() && lvAttachments->hasFocus() && !lvAttachments->selectedItems().isEmpty());
}

void TfrmMail::btnAddFileClick()
{
    QFileDialog dlg(this, QStringLiteral("Attach Files"));
    dlg.setObjectName(QStringLiteral("dlgAttachFiles"));
    dlg.setNameFilter(QStringLiteral("All Files (*)"));
    dlg.setFileMode(QFileDialog::ExistingFiles);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    if (ExecDialog(dlg) != QDialog::Accepted)
        return;
    for (const QString &path : dlg.selectedFiles())
        AddAttachment(path);
}

void TfrmMail::btnDeleteFileClick()
{
    // Deleting the items removes them from the tree, so Attachments no longer returns them.
    qDeleteAll(lvAttachments->selectedItems());
    UpdateDeleteButton();
}

void TfrmMail::SetStatus(const QString &text)
{
    sbMail->showMessage(text);
    // Forces an immediate paint, so each status shows even when several arrive in quick
    // succession.
    sbMail->repaint();
}

void TfrmMail::SetBusy(bool busy)
{
    // Disabling the tab widget disables every field on all tabs. Cancel and Help stay enabled, so
    // Cancel can set the cancel flag during work.
    for (QWidget *w : {static_cast<QWidget *>(btnSend), static_cast<QWidget *>(btnConnect),
                       static_cast<QWidget *>(btnAddFile), static_cast<QWidget *>(pcMail)})
        w->setEnabled(!busy);
    btnDeleteFile->setEnabled(false);
    // The override cursor is pushed here and popped by the matching SetBusy(false) in SendDone or
    // ConnectDone.
    if (busy)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

bool TfrmMail::Validate()
{
    const struct {
        QLineEdit *field;
        const char *message;
    } required[] = {
        {txtHost, "Please specify an SMTP server name."},  {txtPort, "Please specify a port name."},
        {txtUserID, "Please specify a user ID."},           {txtUserName, "Please specify your name."},
        {txtUserEMail, "Please specify your email address."}, {txtRecipient, "Please specify a recipient."},
    };
    // Fields are checked in the listed order, and the first empty one (after trimming) stops the
    // loop. The recipient is on the Mail tab and the others are on Setup.
    for (const auto &r : required) {
        if (!r.field->text().trimmed().isEmpty())
            continue;
        ShowInfo(QString::fromLatin1(r.message));
        pcMail->setCurrentWidget(r.field == txtRecipient ? pcMail->widget(0) : pcMail->widget(1));
        r.field->setFocus();
        return false;
    }
    bool portOk = false;
    const int port = txtPort->text().trimmed().toInt(&portOk);
    // For example, " 587 " passes, while "0", "70000" and "smtp" are rejected.
    if (!portOk || port < 1 || port > 65535) {
        ShowInfo(QStringLiteral("\"%1\" is not a valid port number.").arg(txtPort->text()));
        pcMail->setCurrentIndex(1);
        txtPort->setFocus();
        return false;
    }
    return true;
}

void TfrmMail::btnSendClick()
{
    // Busy() blocks a second send or connect while a worker exists.
    if (Busy() || !Validate())
        return;
    TMailMessage message;
    message.FromName = txtUserName->text().trimmed();
    message.FromAddress = txtUserEMail->text().trimmed();
    message.To = SplitRecipients(txtRecipient->text());
    message.Cc = SplitRecipients(txtCC->text());
    message.Subject = txtSubject->text();
    message.Body = rtfMessage->toPlainText();
    message.Attachments = Attachments();
    const QString problem = CheckMailMessage(message);
    if (!problem.isEmpty()) {
        ShowInfo(problem);
        return;
    }
    // Nothing of a stealth drive leaves it in the clear.
    TFileSystem *fs = TFileSystem::Instance();
    for (const QString &path : message.Attachments) {
        if (fs && fs->IsStealthPath(path)) {
            ShowInfo(QStringLiteral("Pictures inside a stealth drive cannot be sent by mail."));
            return;
        }
    }
    // The port was already validated, so toInt here cannot fail. The password is taken untrimmed.
    const TSmtpServer server{txtHost->text().trimmed(), txtPort->text().trimmed().toInt(), txtUserID->text().trimmed(),
                             txtPassword->text()};

    // Any tested connection is released before sending; the send opens its own session.
    m_connection.reset();
    btnDisconnect->setEnabled(false);
    SetBusy(true);
    SetStatus(QStringLiteral("Setting up mail"));
    // Each operation gets a new flag. The worker holds its own shared_ptr copy, so the flag stays
    // alive even if the dialog goes first.
    m_cancel = std::make_shared<std::atomic_bool>(false);
    auto cancel = m_cancel;
    QPointer<TfrmMail> self(this);
    // Queued onto qApp, so the functor runs on the main thread. It is skipped once the dialog has
    // been destroyed.
    const auto post = [self](std::function<void(TfrmMail *)> fn) {
        QMetaObject::invokeMethod(
            qApp, [self, fn] {
                if (self)
                    fn(self.data());
            },
            Qt::QueuedConnection);
    };
    // The message and server are captured by value, so the worker never reads the widgets. All UI
    // changes go through post.
    m_worker = QThread::create([message, server, cancel, post] {
        QByteArray text;
        QString error;
        const bool built = BuildMimeMessage(message, QDateTime::currentDateTime(), text, &error, [&](const QString &name) {
            post([name](TfrmMail *w) { w->SetStatus(QStringLiteral("Encoding ") + name); });
        });
        if (!built) {
            post([error](TfrmMail *w) { w->SendDone(false, false, error); });
            return;
        }
        // Cancel is checked between encoding and sending. During the SMTP session itself, the
        // session reads the same flag through the raw pointer.
        if (cancel->load()) {
            post([](TfrmMail *w) { w->SendDone(false, true, {}); });
            return;
        }
        post([](TfrmMail *w) { w->SetStatus(QStringLiteral("Sending message.")); });
        TSmtpSession session(server, cancel.get());
        // The envelope recipients are the To list followed by the Cc list.
        const TSmtpResult r = session.Send(message.FromAddress, message.To + message.Cc, text, [&](qint64 sent, qint64 total) {
            post([sent, total](TfrmMail *w) {
                w->SetStatus(QStringLiteral("%1 bytes of %2 sent.").arg(sent).arg(total));
            });
        });
        // Each path through the worker posts exactly one SendDone, which the cleanup in SendDone
        // relies on.
        post([r](TfrmMail *w) { w->SendDone(r.Ok, r.Cancelled, r.Error); });
    });
    m_worker->start();
}

void TfrmMail::SendDone(bool ok, bool cancelled, const QString &error)
{
    // The worker posted this as its last step, so the wait only joins a thread that is already
    // finishing.
    m_worker->wait();
    delete m_worker;
    m_worker = nullptr;
    SetBusy(false);
    // A close that was requested during the send wins unless the mail went out. On success the
    // window is accepted instead.
    if (m_closeResult >= 0 && !ok) {
        done(m_closeResult);
        return;
    }
    if (ok) {
        const QString text = QStringLiteral("Mail successfully sent");
        SetStatus(text);
        SoundBeep(mbDefaultBeep);
        ShowStatus(text);
        emit SendFinished(true);
        done(QDialog::Accepted);
        return;
    }
    if (cancelled) {
        SetStatus(QStringLiteral("Sending cancelled."));
    } else {
        SetStatus(QString());
        ShowError(QStringLiteral("Mail not sent: ") + error);
    }
    emit SendFinished(false);
}

void TfrmMail::btnCancelClick()
{
    if (m_worker) {
        // During work, Cancel only sets the flag; the window stays open until the worker reports
        // back.
        m_cancel->store(true);
        return;
    }
    reject();
}

void TfrmMail::btnConnectClick()
{
    if (Busy())
        return;
    bool portOk = false;
    const int port = txtPort->text().trimmed().toInt(&portOk);
    // Only a non-empty host and a numeric port are checked here; the range check in Validate is
    // not applied.
    if (txtHost->text().trimmed().isEmpty() || !portOk) {
        ShowInfo(QStringLiteral("Connection failed"));
        return;
    }
    m_cancel = std::make_shared<std::atomic_bool>(false);
    // The session is built on the main thread and shared with the worker. The cancel flag is
    // passed as a raw pointer, while the worker keeps the owning copy.
    auto session = std::make_shared<TSmtpSession>(
        TSmtpServer{txtHost->text().trimmed(), port, txtUserID->text().trimmed(), txtPassword->text()}, m_cancel.get());
    m_connection.reset();
    SetBusy(true);
    SetStatus(QStringLiteral("Connecting to ") + txtHost->text().trimmed());
    auto cancel = m_cancel;
    QPointer<TfrmMail> self(this);
    m_worker = QThread::create([session, cancel, self] {
        const TSmtpResult r = session->Connect();
        QMetaObject::invokeMethod(
            qApp, [self, session, r] {
                if (!self)
                    return;
                if (r.Ok)
                    self->m_connection = session;
                self->ConnectDone(r.Ok, r.Error);
            },
            Qt::QueuedConnection);
    });
    m_worker->start();
}

void TfrmMail::ConnectDone(bool ok, const QString &error)
{
    m_worker->wait();
    delete m_worker;
    m_worker = nullptr;
    SetBusy(false);
    // A pending close takes precedence over reporting the connect result.
    if (m_closeResult >= 0) {
        done(m_closeResult);
        return;
    }
    btnDisconnect->setEnabled(ok);
    if (ok) {
        SetStatus(QStringLiteral("Connected"));
    } else {
        SetStatus(error);
        ShowInfo(QStringLiteral("Connection failed"));
    }
    emit ConnectFinished(ok);
}

void TfrmMail::btnDisconnectClick()
{
    // Releases this dialog's reference to the tested session; Send and Connect do the same before
    // they start.
    m_connection.reset();
    btnDisconnect->setEnabled(false);
    SetStatus(QStringLiteral("Disconnected"));
}
