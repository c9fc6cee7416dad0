/*
 * Builds and runs the modal print dialog: one tab picks one of five stretch styles, another picks
 * whether the file name is printed and whether the picture overlays it, while a sample landscape
 * in a fixed 120×120 white panel roughly shows how the chosen style places a picture. Execute
 * creates the dialog on its own stack, hands it the borrowed image and the name, records it as the
 * instance and runs it. "&Print" calls PrintAndClose, which prints one page on the shared printer
 * and then accepts. PrintOn places the image through PictureRect, which sizes it with CalcStretch
 * for the printer's page.
 */
#include "dialogs/PrintImageDialog.h"
#include "dialogs/DialogButtons.h"

#include "base/Exceptions.h"
#include "dialogs/DialogProvider.h"
#include "dialogs/SharedPrinter.h"
#include "pictures/QvImage.h"
#include "services/ErrorLog.h"
#include "services/Help.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The dialog Execute is running, or null; set only by Execute and cleared by the destructor, so
// Instance() never returns a destroyed window.
TfrmPrintImage *g_instance = nullptr;

// An index into rbStretch, checked at construction; Style() turns index i into TImageStretch(i +
// 1), so this is TImageStretch(4).
constexpr int kDefaultStyle = 3; // "Best Fit"

// The sample that shows the chosen style: a small landscape, wider than tall.
QPixmap SamplePicture()
{
    // The sample's 96×64 shape drives PlaceSample's scaling: in the 120-wide panel the fitted
    // height is 120 * 64 / 96 = 80, placed at top (120 - 80) / 2 = 20.
    QPixmap pixmap(96, 64);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 40);
    sky.setColorAt(0, QColor(70, 130, 210));
    sky.setColorAt(1, QColor(190, 220, 250));
    p.fillRect(pixmap.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 210, 60));
    p.drawEllipse(QPointF(72, 16), 8, 8);
    QPainterPath hills;
    hills.moveTo(0, 64);
    hills.lineTo(0, 44);
    hills.cubicTo(24, 30, 40, 50, 60, 40);
    hills.cubicTo(76, 32, 88, 42, 96, 38);
    hills.lineTo(96, 64);
    hills.closeSubpath();
    p.setBrush(QColor(70, 150, 70));
    p.drawPath(hills);
    p.end();
    return pixmap;
}

} // namespace

TfrmPrintImage::TfrmPrintImage(QWidget *parent) : QDialog(parent), m_sample(SamplePicture())
{
    setObjectName(QStringLiteral("frmPrintImage"));
    setWindowTitle(QStringLiteral("Print"));
    setModal(true);

    pcPrint = new QTabWidget(this);
    auto *stretchPage = new QWidget;
    stretchPage->setObjectName(QStringLiteral("tsStretch"));
    rgStretch = new QGroupBox(QStringLiteral("Image Size"), stretchPage);
    rgStretch->setObjectName(QStringLiteral("rgStretch"));
    auto *group = new QButtonGroup(rgStretch);
    auto *styles = new QVBoxLayout(rgStretch);
    const char *captions[] = {"Original Size", "Enlarge to Fit", "Shrink to Fit", "Best Fit", "Fill"};
    for (int i = 0; i < 5; ++i) {
        rbStretch[i] = new QRadioButton(QLatin1String(captions[i]), rgStretch);
        styles->addWidget(rbStretch[i]);
        // Button ids equal the array indices 0 to 4; the id itself is not used later, because
        // PlaceSample reads the checked button through Style().
        group->addButton(rbStretch[i], i);
    }
    rbStretch[kDefaultStyle]->setChecked(true);
    pnlPrint = new QWidget(stretchPage);
    pnlPrint->setObjectName(QStringLiteral("pnlPrint"));
    pnlPrint->setFixedSize(120, 120);
    pnlPrint->setAutoFillBackground(true);
    QPalette pal = pnlPrint->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pnlPrint->setPalette(pal);
    imgPrint = new QLabel(pnlPrint);
    imgPrint->setObjectName(QStringLiteral("imgPrint"));
    imgPrint->setScaledContents(true);
    imgPrint->setPixmap(m_sample);
    // The filter lets a resize of the panel re-place the sample, as the panel's size is what
    // PlaceSample scales against.
    pnlPrint->installEventFilter(this);
    auto *stretchRow = new QHBoxLayout(stretchPage);
    stretchRow->addWidget(rgStretch, 1);
    stretchRow->addWidget(pnlPrint, 0, Qt::AlignTop);
    pcPrint->addTab(stretchPage, QStringLiteral("Stretch"));

    auto *infoPage = new QWidget;
    infoPage->setObjectName(QStringLiteral("tsInformation"));
    chkFilename = new QCheckBox(QStringLiteral("Include &Filename"), infoPage);
    chkFilename->setObjectName(QStringLiteral("chkFilename"));
    chkOverlay = new QCheckBox(QStringLiteral("&Overlay Image"), infoPage);
    chkOverlay->setObjectName(QStringLiteral("chkOverlay"));
    auto *infoCol = new QVBoxLayout(infoPage);
    infoCol->addWidget(chkFilename);
    infoCol->addWidget(chkOverlay);
    infoCol->addStretch(1);
    pcPrint->addTab(infoPage, QStringLiteral("Information"));

    btnPrint = DialogButton(this, QStringLiteral("&Print"), QStringLiteral("btnPrint"), true);
    btnPrintSetup = new QPushButton(QStringLiteral("Print &Setup"), this);
    btnPrintSetup->setObjectName(QStringLiteral("btnPrintSetup"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnHelp = new QPushButton(QStringLiteral("Help"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : {btnPrint, btnPrintSetup, btnCancel, btnHelp})
        buttons->addWidget(b);
    buttons->addStretch(1);

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(pcPrint, 1);
    layout->addLayout(buttons);

    connect(group, &QButtonGroup::idClicked, this, [this] { PlaceSample(); });
    connect(btnPrint, &QPushButton::clicked, this, &TfrmPrintImage::btnPrintClick);
    connect(btnPrintSetup, &QPushButton::clicked, this, [this] { ShowPrinterSetup(this); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpTopic(HelpTopic::Print); });
    ApplyGeneralFont(this);
}

TfrmPrintImage::~TfrmPrintImage()
{
    if (g_instance == this)
        g_instance = nullptr;
}

TfrmPrintImage *TfrmPrintImage::Instance() { return g_instance; }

int TfrmPrintImage::Execute(const TQvImage *image, const QString &name, QWidget *parent)
{
    // The dialog lives only for this call; its destructor clears g_instance when Execute returns.
    TfrmPrintImage form(parent);
    form.SetImage(image);
    form.SetName(name);
    g_instance = &form;
    return ExecDialog(form);
}

void TfrmPrintImage::SetName(const QString &name)
{
    m_name = name;
    setWindowTitle(QStringLiteral("Print ") + name);
}

TImageStretch TfrmPrintImage::Style() const
{
    // The first checked button decides; isFit is returned only when no button is checked.
    for (int i = 0; i < 5; ++i)
        if (rbStretch[i]->isChecked())
            return TImageStretch(i + 1);
    return isFit;
}

void TfrmPrintImage::showEvent(QShowEvent *event)
{
    setWindowTitle(QStringLiteral("Print ") + m_name);
    PlaceSample();
    QDialog::showEvent(event);
}

bool TfrmPrintImage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == pnlPrint && event->type() == QEvent::Resize)
        PlaceSample();
    return QDialog::eventFilter(watched, event);
}

void TfrmPrintImage::PlaceSample()
{
    const int pw = pnlPrint->width(), ph = pnlPrint->height();
    const int nw = m_sample.width(), nh = m_sample.height();
    // isNone keeps the sample's natural size and centres it: (120 - 96) / 2 = 12 across, (120 -
    // 64) / 2 = 28 down. isFill stretches it over the whole panel; every other style takes the
    // panel's full width with the sample's own proportions, centred vertically.
    switch (Style()) {
    case isNone:
        imgPrint->setGeometry((pw - nw) / 2, (ph - nh) / 2, nw, nh);
        break;
    case isFill:
        imgPrint->setGeometry(0, 0, pw, ph);
        break;
    default: {
        // The product is taken in 64 bits so a wide panel cannot overflow int; nw is 96 and never
        // zero.
        const int h = int(qint64(pw) * nh / nw);
        imgPrint->setGeometry(0, (ph - h) / 2, pw, h);
        break;
    }
    }
}

QRect TfrmPrintImage::PictureRect(QPrinter &printer) const
{
    if (!m_image)
        return QRect();
    const int pageW = printer.width(), pageH = printer.height();
    int scaledW = 0, scaledH = 0;
    CalcStretch(Style(), m_image->Width(), m_image->Height(), pageW, pageH, scaledW, scaledH);
    // Without overlay the picture starts one text line down, measured with the dialog's font on
    // the printer device, so the offset is in printer pixels.
    const int top = chkOverlay->isChecked() ? 0 : QFontMetrics(font(), &printer).height();
    // The name's line is taken from the picture's area, not added above it.
    return QRect(QPoint(0, top), QPoint(scaledW - 1, scaledH - 1));
}

void TfrmPrintImage::PrintOn(QPrinter &printer)
{
    if (!m_image)
        return;
    // The rectangle is computed before begin(), so its font metrics come from the printer rather
    // than an open painter.
    const QRect dest = PictureRect(printer);
    QPainter painter;
    // A failed begin() throws; btnPrintClick catches it and reports it while the dialog stays
    // open.
    if (!painter.begin(&printer))
        throw Exception(QStringLiteral("Printing failed: the printer could not be opened."));
    // The font is rebuilt for the printer's paint device so its point size maps to the printer's
    // resolution rather than the screen's.
    painter.setFont(QFont(font(), &printer));
    // A picture larger than the page is cut at its edge; a PDF "printer"
    // would otherwise draw on into the margins.
    painter.setClipRect(QRect(0, 0, printer.width(), printer.height()));
    m_image->Draw(painter, dest);
    if (chkFilename->isChecked()) {
        const QFontMetrics metrics(painter.font(), &printer);
        // The name is centred across the page width, and its baseline sits at the ascent so the
        // text's top touches the page's top edge.
        const int x = printer.width() / 2 - metrics.horizontalAdvance(m_name) / 2;
        painter.setPen(Qt::black);
        painter.drawText(x, metrics.ascent(), m_name);
    }
    if (!painter.end())
        throw Exception(QStringLiteral("Printing failed."));
}

void TfrmPrintImage::btnPrintClick()
{
    try {
        // Any std::exception from printing is passed to ReportException under "Global"; the dialog
        // is not closed then.
        PrintAndClose();
    } catch (const std::exception &e) {
        // A printer's failure is the program's to report; the window stays.
        ReportException(QStringLiteral("Global"), e);
    }
}

void TfrmPrintImage::PrintAndClose()
{
    QPrinter &printer = SharedPrinter();
    // Without an image this falls to the else branch, where PrintOn does nothing and the dialog is
    // still accepted.
    if (m_image && printer.outputFormat() == QPrinter::PdfFormat && printer.outputFileName().isEmpty()) {
        // No printer installed: the page goes to a PDF file the user names.
        const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Print to File"), QString(),
                                                          QStringLiteral("PDF files (*.pdf)"));
        // Cancelling the save dialog leaves the print dialog open and prints nothing.
        if (file.isEmpty())
            return;
        printer.setOutputFileName(file);
        PrintOn(printer);
        // The file name is cleared again so the next print on the shared printer asks for a file
        // afresh.
        printer.setOutputFileName(QString());
    } else {
        PrintOn(printer);
    }
    // Reached only after printing or when there is no image; Accepted is what Execute returns to
    // the opener.
    done(QDialog::Accepted);
}
