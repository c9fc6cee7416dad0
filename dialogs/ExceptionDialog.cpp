#include "dialogs/ExceptionDialog.h"
#include "dialogs/DialogButtons.h"

#include "base/Messages.h"
#include "base/Version.h"
#include "dialogs/DialogProvider.h"
#include "dialogs/SharedPrinter.h"
#include "platform/Desktop.h"
#include "platform/SystemInfo.h"
#include "services/ErrorReport.h"
#include "services/Help.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace {
TfrmException *g_instance = nullptr;
}

TfrmException::TfrmException(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmException"));
    setWindowTitle(QLatin1String(kGlimoraProgramName));
    setModal(true);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    auto *top = new QHBoxLayout;
    imgError = new QLabel(this);
    imgError->setObjectName(QStringLiteral("imgError"));
    imgError->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    imgError->setAlignment(Qt::AlignTop);
    top->addWidget(imgError);
    lblErrorLocation = new QLabel(this);
    lblErrorLocation->setObjectName(QStringLiteral("lblErrorLocation"));
    lblErrorLocation->setWordWrap(true);
    QFont bold = lblErrorLocation->font();
    bold.setBold(true);
    lblErrorLocation->setFont(bold);
    top->addWidget(lblErrorLocation, 1);
    auto *buttons = new QVBoxLayout;
    btnOk = DialogButton(this, QStringLiteral("OK"), QStringLiteral("btnOk"), true);
    btnDetails = new QPushButton(QStringLiteral("Details >>"), this);
    btnDetails->setObjectName(QStringLiteral("btnDetails"));
    btnDetails->setToolTip(QStringLiteral("Show error details"));
    buttons->addWidget(btnOk);
    buttons->addWidget(btnDetails);
    top->addLayout(buttons);
    root->addLayout(top);

    memError = new QPlainTextEdit(this);
    memError->setObjectName(QStringLiteral("memError"));
    memError->setLineWrapMode(QPlainTextEdit::NoWrap);
    memError->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memError->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    root->addWidget(memError, 1);
    auto *row = new QHBoxLayout;
    btnPrint = new QPushButton(QStringLiteral("&Print Text"), this);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    btnEMail = new QPushButton(QStringLiteral("Send &EMail"), this);
    btnEMail->setObjectName(QStringLiteral("btnEMail"));
    btnSaveToFile = new QPushButton(QStringLiteral("Save To &File"), this);
    btnSaveToFile->setObjectName(QStringLiteral("btnSaveToFile"));
    btnHelp = new QPushButton(QStringLiteral("&Help"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    for (QPushButton *b : {btnPrint, btnEMail, btnSaveToFile, btnHelp}) {
        b->setAutoDefault(false);
        row->addWidget(b);
    }
    btnDetails->setAutoDefault(false);
    row->addStretch();
    root->addLayout(row);

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnDetails, &QPushButton::clicked, this, &TfrmException::btnDetailsClick);
    connect(btnPrint, &QPushButton::clicked, this, &TfrmException::btnPrintClick);
    connect(btnEMail, &QPushButton::clicked, this, &TfrmException::btnEMailClick);
    connect(btnSaveToFile, &QPushButton::clicked, this, &TfrmException::btnSaveToFileClick);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpTopic(HelpTopic::ErrorReport); });
    setMinimumWidth(520);
}

TfrmException::~TfrmException()
{
    if (g_instance == this) {
        g_instance = nullptr;
        SetErrorReportOpen(false);
    }
}

TfrmException *TfrmException::Instance() { return g_instance; }

void TfrmException::Report(const QString &module, const QString &error, const QString &exceptionClass, QWidget *parent)
{
    TfrmException dlg(parent);
    // A report raised while another is open stacks on it; afterwards the
    // outer one is the open report again.
    struct TOpenReport {
        TfrmException *outer = g_instance;
        explicit TOpenReport(TfrmException *report)
        {
            g_instance = report;
            SetErrorReportOpen(true);
        }
        ~TOpenReport()
        {
            g_instance = outer;
            SetErrorReportOpen(outer != nullptr);
        }
    } open(&dlg);
    dlg.ShowReport(QLatin1String(kGlimoraProgramName), QLatin1String(kGlimoraVersionText), module, error, exceptionClass);
}

void TfrmException::ShowReport(const QString &program, const QString &version, const QString &module,
                               const QString &error, const QString &exceptionClass)
{
    SoundBeep(mbExclamationBeep);
    m_program = program;
    setWindowTitle(program);
    lblErrorLocation->setText(QStringLiteral("An error has occurred in module ") + module + QLatin1Char('.'));
    TErrorReportData d;
    d.Program = program;
    d.Version = version;
    d.Module = module;
    d.Error = error;
    d.ExceptionClass = exceptionClass;
    d.FileDate = QFileInfo(QCoreApplication::applicationFilePath()).lastModified();
    d.Now = QDateTime::currentDateTime();
    d.Contact = SupportContact();
    d.SystemInfo = SystemInfoLines();
    memError->setPlainText(ErrorReportDocument(d));
    ExecDialog(*this);
}

QString TfrmException::ReportText() const { return memError->toPlainText(); }

void TfrmException::SetHeight(int height)
{
    // The report row is hidden while collapsed, so the summary row alone fits.
    memError->setVisible(height > kCollapsedHeight);
    for (QPushButton *b : {btnPrint, btnEMail, btnSaveToFile, btnHelp})
        b->setVisible(height > kCollapsedHeight);
    setFixedHeight(height);
}

void TfrmException::showEvent(QShowEvent *event)
{
    ApplyGeneralFont(this);
    SetHeight(kCollapsedHeight);
    btnDetails->setText(QStringLiteral("Details >>"));
    const QString desk = SupportContact().Desk;
    btnPrint->setToolTip(QStringLiteral("Print out the error message\nso you can fax it in"));
    btnEMail->setToolTip(QStringLiteral("EMail the error message to the ") + desk +
                         QStringLiteral(".\n(The message will be copied to the clipboard\nso you can paste it in the email message)."));
    QDialog::showEvent(event);
}

void TfrmException::btnDetailsClick()
{
    if (btnDetails->text() == QLatin1String("Details >>")) {
        SetHeight(kExpandedHeight);
        btnDetails->setText(QStringLiteral("Details <<"));
    } else {
        SetHeight(kCollapsedHeight);
        btnDetails->setText(QStringLiteral("Details >>"));
    }
}

void TfrmException::btnPrintClick()
{
    QPrinter &printer = SharedPrinter();
    printer.setDocName(m_program + QStringLiteral(" Error"));
    memError->print(&printer);
}

void TfrmException::btnEMailClick()
{
    ShowInfo(QStringLiteral("I will now bring up your email program.\n\nI have copied the error report into the "
                            "clipboard; please\npaste this into the body of the email message."));
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(SupportContact().EMail);
    url.setQuery(QStringLiteral("subject=") + QString::fromLatin1(QUrl::toPercentEncoding(m_program + QStringLiteral(" Error"))));
    if (!OpenUrl(url))
        ShowError(QStringLiteral("An Error occurred while sending mail!"));
    memError->selectAll();
    QApplication::clipboard()->setText(memError->toPlainText());
    QTextCursor c = memError->textCursor();
    c.clearSelection();
    memError->setTextCursor(c);
}

void TfrmException::btnSaveToFileClick()
{
    QFileDialog dlg(this);
    dlg.setObjectName(QStringLiteral("dlgSave"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setDefaultSuffix(QStringLiteral("txt"));
    dlg.setNameFilters({QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*)")});
    dlg.setDirectory(ErrorReportDirectory());
    dlg.selectFile(ErrorReportFileName(QDateTime::currentDateTime()));
    if (ExecDialog(dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    const QString path = dlg.selectedFiles().first();
    SetErrorReportDirectory(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(memError->toPlainText().toUtf8() + '\n') < 0 ||
        !file.commit())
        ShowError(QStringLiteral("Unable to write \"%1\": %2").arg(path, file.errorString()));
}
