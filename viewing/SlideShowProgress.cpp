/*
 * Builds a non-modal progress window from a busy bar, labels for the folder and the count found, a
 * bar over the folders and a Cancel button. The search drives it through the setters and then
 * calls Complete. Cancel sets the flag the search reads, stops the busy bar and blanks the labels.
 */
#include "viewing/SlideShowProgress.h"

#include "base/Formatting.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TfrmSlideShowProgress::TfrmSlideShowProgress(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSlideShowProgress"));
    setWindowTitle(QStringLiteral("Creating Slideshow"));
    setModal(false);
    auto *layout = new QVBoxLayout(this);
    // A busy bar stands for the searching animation.
    aniSearch = new QProgressBar(this);
    aniSearch->setObjectName(QStringLiteral("aniSearch"));
    // A range of 0 to 0 makes the bar show busy with no value. Complete and Cancel give it a real
    // range, which stops it.
    aniSearch->setRange(0, 0);
    aniSearch->setTextVisible(false);
    aniSearch->setFixedHeight(12);
    layout->addWidget(aniSearch);
    lblWhereAt = new QLabel(QStringLiteral("Looking for images in"), this);
    lblWhereAt->setObjectName(QStringLiteral("lblWhereAt"));
    layout->addWidget(lblWhereAt);
    lblDir = new QLabel(this);
    lblDir->setObjectName(QStringLiteral("lblDir"));
    lblDir->setFixedWidth(320);
    layout->addWidget(lblDir);
    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    pbProgress->setRange(0, 0);
    layout->addWidget(pbProgress);
    lblPixFound = new QLabel(this);
    lblPixFound->setObjectName(QStringLiteral("lblPixFound"));
    layout->addWidget(lblPixFound);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    layout->addWidget(btnCancel, 0, Qt::AlignHCenter);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmSlideShowProgress::Cancel);
    SetFound(0);
}

void TfrmSlideShowProgress::SetFolderCount(int folders)
{
    // Folder indexes start at 0, so the last one fills the bar: 5 folders give 0 … 4. A count of 0
    // or 1 gives 0 … 0, which leaves the bar busy.
    pbProgress->setRange(0, qMax(0, folders - 1));
    pbProgress->setValue(0);
}

void TfrmSlideShowProgress::SetFolderIndex(int index) { pbProgress->setValue(index); }

void TfrmSlideShowProgress::SetFolder(const QString &path)
{
    const QFontMetrics metrics(lblDir->font());
    // The path is shortened by measuring candidate texts in the label's font against its fixed
    // 320-pixel width.
    lblDir->setText(FitPathToWidth(path, [&metrics](const QString &t) { return metrics.horizontalAdvance(t); },
                                   lblDir->width()));
}

void TfrmSlideShowProgress::SetFound(int pictures)
{
    lblPixFound->setText(QLocale().toString(pictures) + QStringLiteral(" images found"));
}

void TfrmSlideShowProgress::Complete()
{
    aniSearch->setRange(0, 1);
    aniSearch->setValue(1);
    setWindowTitle(QStringLiteral("Slideshow Complete - Displaying"));
}

void TfrmSlideShowProgress::Cancel()
{
    m_cancelled = true;
    aniSearch->setRange(0, 1);
    aniSearch->setValue(0);
    lblDir->clear();
    lblPixFound->clear();
    lblWhereAt->setText(QStringLiteral("Canceling Slideshow"));
    // The bar is filled, and repaint paints the window now rather than at the next event-loop
    // pass.
    pbProgress->setValue(pbProgress->maximum());
    repaint();
}
