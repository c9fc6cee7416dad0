#pragma once

#include "imagekit/ImageStretch.h"

#include <QDialog>
#include <QPixmap>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPrinter;
class QPushButton;
class QRadioButton;
class QTabWidget;
class TQvImage;

// "Print": the browser's picture on one page of the shared printer, placed
// at the page's top-left corner by one of the five display styles, with the
// file name as an optional line across the top. Created for each print.
class TfrmPrintImage : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPrintImage(QWidget *parent = nullptr);
    ~TfrmPrintImage() override;

    // The browser's whole open: the image (borrowed; may be none), the item's
    // caption, modally. The window is reached through Instance() meanwhile.
    static int Execute(const TQvImage *image, const QString &name, QWidget *parent);
    static TfrmPrintImage *Instance();

    // Borrowed: the opener keeps it alive while the window is open.
    void SetImage(const TQvImage *image) { m_image = image; }
    void SetName(const QString &name);

    // The style rgStretch stands for: item i is TImageStretch i + 1.
    TImageStretch Style() const;
    // The picture's place on the page, in the printer's device pixels.
    QRect PictureRect(QPrinter &printer) const;
    // Prints one page on the printer; nothing without an image.
    void PrintOn(QPrinter &printer);

    QTabWidget *pcPrint;
    QGroupBox *rgStretch;
    QRadioButton *rbStretch[5];
    QWidget *pnlPrint;
    QLabel *imgPrint;
    QCheckBox *chkFilename;
    QCheckBox *chkOverlay;
    QPushButton *btnPrint;
    QPushButton *btnPrintSetup;
    QPushButton *btnCancel;
    QPushButton *btnHelp;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void PlaceSample();
    void btnPrintClick();
    void PrintAndClose();

    const TQvImage *m_image = nullptr;
    QString m_name;
    QPixmap m_sample;
};
