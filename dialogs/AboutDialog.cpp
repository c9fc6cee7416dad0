#include "dialogs/AboutDialog.h"

#include "base/Version.h"
#include "dialogs/DialogButtons.h"
#include "dialogs/DialogProvider.h"
#include "dialogs/WhatsNewDialog.h"
#include "platform/SystemInfo.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// The program's mark, as the splash window draws it, at the page's size.
QPixmap AboutPicture()
{
    QPixmap pm(380, 150);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, pm.width(), pm.height());
    g.setColorAt(0, QColor(0x1d, 0x2b, 0x4f));
    g.setColorAt(1, QColor(0x3b, 0x6e, 0x8f));
    p.fillRect(pm.rect(), g);
    for (int i = 0; i < 3; ++i) {
        const QRect r(230 + i * 18, 22 + i * 15, 90, 64);
        p.setPen(QPen(QColor(255, 255, 255, 220), 3));
        p.setBrush(QColor(255, 255, 255, 40 + i * 30));
        p.drawRoundedRect(r, 6, 6);
    }
    QFont title;
    title.setPointSize(26);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(20, 40, 210, 60), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(kGlimoraProgramName));
    return pm;
}

} // namespace

QString TfrmAbout::DescriptionText()
{
    return QStringLiteral(
        "[App Name] is a picture collector for your desktop.\n\n"
        "Browse your folders in a tree beside a list of thumbnails, icons or details, with a preview of the "
        "picture you select. Look at a picture in the viewer, turn it, mirror it, adjust its brightness, "
        "contrast and gamma, crop it and save it in another format.\n\n"
        "Play slide shows of a folder or a selection in one to nine panes, with eleven stored settings sets. "
        "Copy, move, rename and delete pictures, with Undo for the last of these, and reach your favourite "
        "folders from three toolbars.\n\n"
        "Describe your pictures with a text and up to 256 keywords and find them again by name, description "
        "or keyword. Keep private pictures in a Stealth Drive: one encrypted file, opened with a password "
        "and browsed like a disk.\n\n"
        "Print a picture, send pictures by mail, set one as the desktop wallpaper and listen to an audio CD "
        "while you browse.");
}

QString TfrmAbout::LicenseText()
{
    return QStringLiteral(
        "LICENSE AGREEMENT\n\n"
        "This software is provided by its authors \"as is\", without warranty of any kind, express or implied, "
        "including but not limited to the warranties of merchantability, fitness for a particular purpose and "
        "noninfringement. In no event shall the authors be liable for any claim, damages or other liability, "
        "whether in an action of contract, tort or otherwise, arising from, out of or in connection with the "
        "software or the use or other dealings in the software.\n\n"
        "You may use this copy of the software on the computers you own or control. You may make copies for "
        "backup. You may not sell, rent or lease the software, nor remove its notices.\n\n"
        "The software uses libraries of third parties, each under its own licence: Qt, GraphicsMagick, "
        "libjpeg-turbo, libexif, OpenSSL, libcurl and libcdio.");
}

QString TfrmAbout::NoticeText()
{
    return QStringLiteral("Copyright \u00A9 Ostrevo, LLC. All rights reserved.");
}

TfrmAbout::TfrmAbout(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    pcAbout = new QTabWidget(this);
    pcAbout->setObjectName(QStringLiteral("pcAbout"));

    auto *tsAbout = new QWidget;
    tsAbout->setObjectName(QStringLiteral("tsAbout"));
    imgAbout = new QLabel(tsAbout);
    imgAbout->setObjectName(QStringLiteral("imgAbout"));
    imgAbout->setPixmap(AboutPicture());
    imgAbout->setAlignment(Qt::AlignCenter);
    imgAbout->installEventFilter(this);
    lblVersion = new QLabel(tsAbout);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setAlignment(Qt::AlignCenter);
    lblNotice = new QLabel(tsAbout);
    lblNotice->setObjectName(QStringLiteral("lblNotice"));
    lblNotice->setAlignment(Qt::AlignCenter);
    lblNotice->setWordWrap(true);
    auto *aboutLayout = new QVBoxLayout(tsAbout);
    aboutLayout->addWidget(imgAbout);
    aboutLayout->addWidget(lblVersion);
    aboutLayout->addWidget(lblNotice);
    aboutLayout->addStretch();

    memDescription = new QTextBrowser;
    memDescription->setObjectName(QStringLiteral("memDescription"));
    memLicense = new QTextBrowser;
    memLicense->setObjectName(QStringLiteral("memLicense"));
    Memo1 = new QPlainTextEdit;
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    pcAbout->addTab(tsAbout, QStringLiteral("About"));
    pcAbout->addTab(memDescription, QStringLiteral("Description"));
    pcAbout->addTab(memLicense, QStringLiteral("License Info"));
    pcAbout->addTab(Memo1, QStringLiteral("System Info"));

    btnOK = DialogButton(this, QStringLiteral("OK"), QStringLiteral("btnOK"), true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pcAbout, 1);
    layout->addLayout(buttons);

    // What the show step puts in.
    memDescription->setPlainText(DescriptionText().replace(DescriptionText().indexOf(QStringLiteral("[App Name]")), 10,
                                                           QString::fromLatin1(kGlimoraProgramName)));
    memLicense->setPlainText(LicenseText());
    pcAbout->setCurrentIndex(0);
    lblVersion->setText(QString::fromLatin1(kGlimoraVersionText));
    lblNotice->setText(NoticeText());
    ApplyGeneralFont(this);
    setWindowTitle(QStringLiteral("About Glimora"));
    Memo1->setPlainText(SystemInfoLines().join(QLatin1Char('\n')));
    resize(440, 360);
}

bool TfrmAbout::eventFilter(QObject *watched, QEvent *event)
{
    // Shift and Ctrl with a click on the picture: the release notes.
    if (watched == imgAbout
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const Qt::KeyboardModifiers both = Qt::ShiftModifier | Qt::ControlModifier;
        if (mouse->button() == Qt::LeftButton && (mouse->modifiers() & both) == both) {
            TfrmWhatsNew notes(this);
            ExecDialog(notes);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
