#include "dialogs/WhatsNewDialog.h"

#include "base/Version.h"
#include "dialogs/DialogButtons.h"
#include "dialogs/DialogProvider.h"

#include <QHBoxLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

QString TfrmWhatsNew::ReleaseNotes()
{
    return QStringLiteral(
        "What's New in Glimora %1\n\n"
        "Browsing\n"
        "  - Thumbnails of JPEG pictures are made from their DC terms, several times faster.\n"
        "  - Hidden files can be shown from the View menu.\n"
        "  - Three favourites toolbars of five buttons each: copy, move or go to a folder with one click.\n\n"
        "Stealth Drives\n"
        "  - Drives are encrypted with AES-256; their thumbnails and descriptions stay inside the drive.\n\n"
        "Slide Shows\n"
        "  - Eleven stored settings sets, each with its own desktop launcher.\n\n"
        "Sharing\n"
        "  - Mail uses STARTTLS when the server offers it.\n")
        .arg(QString::fromLatin1(kGlimoraVersionNumber));
}

TfrmWhatsNew::TfrmWhatsNew(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmWhatsNew"));
    setWindowTitle(QStringLiteral("What's New"));
    memWhatsNew = new QTextEdit(this);
    memWhatsNew->setObjectName(QStringLiteral("memWhatsNew"));
    memWhatsNew->setReadOnly(true);
    memWhatsNew->setPlainText(ReleaseNotes());
    btnPrint = DialogButton(this, QStringLiteral("Print"), QStringLiteral("btnPrint"), false);
    btnOK = DialogButton(this, QStringLiteral("OK"), QStringLiteral("btnOK"), true);
    connect(btnPrint, &QPushButton::clicked, this, &TfrmWhatsNew::PrintClick);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnPrint);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(memWhatsNew, 1);
    layout->addLayout(buttons);
    ApplyGeneralFont(this);
    resize(480, 380);
}

void TfrmWhatsNew::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    QTextCursor cursor = memWhatsNew->textCursor();
    cursor.movePosition(QTextCursor::Start);
    memWhatsNew->setTextCursor(cursor);
}

void TfrmWhatsNew::PrintClick()
{
    QPrinter printer;
    printer.setDocName(QStringLiteral("What's New"));
    QPrintDialog dlg(&printer, this);
    if (ExecDialog(dlg) != QDialog::Accepted)
        return;
    memWhatsNew->print(&printer);
}
