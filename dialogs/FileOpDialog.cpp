#include "dialogs/FileOpDialog.h"

#include "filesys/FSItemBase.h"
#include "filesys/FileOpUI.h"
#include "imagekit/ImageStretch.h"
#include "pictures/QvImage.h"
#include "imagekit/ImageKit.h"
#include "base/Exceptions.h"
#include "base/FileTypes.h"
#include "base/Formatting.h"
#include "widgets/BrowserIcons.h"
#include "dialogs/DialogProvider.h"
#include "dialogs/FORenameDialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

constexpr int kMargin = 10;
constexpr int kIconSize = 32;
constexpr int kLabelWidth = 415;
constexpr int kButtonGap = 6;
constexpr int kMinButtonWidth = 75;

struct TButtonKindInfo {
    const char *caption;
    int answer; // 0: the Rename button, which answers through the rename window
};
const TButtonKindInfo kKinds[] = {
    {"&Cancel", foCancel}, {"&Rename", 0}, {"Skip A&ll", foSkipAll},
    {"&Skip", foSkip},     {"&Yes", foYes}, {"Y&es To All", foYesToAll},
};

const char *const kKindProperty = "fileOpKind";
const char *const kPreviewJobProperty = "previewJob";
constexpr int kPreviewIconSize = 48;

// The picture fitted into `box`, keeping its proportions. A JPEG decodes at
// the smallest DCT scale that still covers the box. Any thread.
QImage DecodePreview(const QByteArray &content, const QString &extension, const QSize &box)
{
    const TImgPtr handle =
        TQvImage::DecodeBytes(content, FileTypeOfExtension(extension), extension, box.width(), box.height());
    if (!handle)
        return QImage();
    QImage image;
    const TBitmapInfoHeader *header = ImgLoad(handle.get()) ? ImgGetDIBPtr(handle.get()) : nullptr;
    if (header) {
        int w = 0, h = 0;
        CalcStretch(isFit, header->biWidth, std::abs(header->biHeight), box.width(), box.height(), w, h);
        if (w > 0 && h > 0) {
            image = QImage(w, h, QImage::Format_RGB32);
            image.fill(Qt::black);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            ImgDrawImage(handle.get(), painter, QRect(0, 0, w, h), nullptr);
        }
    }
    return image;
}

QDateTime ToDateTime(TFileTime t)
{
    return t == 0 ? QDateTime() : QDateTime::fromMSecsSinceEpoch(UnixMsFromFileTime(t));
}

} // namespace

TFileOpDialog::TFileOpDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FileOpDialog"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setModal(true);

    imgMessage = new QLabel(this);
    imgMessage->setObjectName(QStringLiteral("imgMessage"));
    SetMessageIcon(style()->standardIcon(QStyle::SP_MessageBoxQuestion));

    lblOperation = new QLabel(this);
    lblOperation->setObjectName(QStringLiteral("lblOperation"));
    lblOperation->setWordWrap(true);
    lblOperation->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblOperation->setTextFormat(Qt::PlainText);

    for (int i = 1; i <= 6; ++i) {
        auto *b = new QPushButton(this);
        b->setObjectName(QStringLiteral("Button%1").arg(i));
        b->hide();
        connect(b, &QPushButton::clicked, this, &TFileOpDialog::ButtonClick);
        m_buttons << b;
    }
    Button1 = m_buttons[0];
    Button2 = m_buttons[1];
    Button3 = m_buttons[2];
    Button4 = m_buttons[3];
    Button5 = m_buttons[4];
    Button6 = m_buttons[5];

    chkDontShowAgain = new QCheckBox(QStringLiteral("&Don't show this message again"), this);
    chkDontShowAgain->setObjectName(QStringLiteral("chkDontShowAgain"));
    chkDontShowAgain->hide();

    pnlImages = new QWidget(this);
    pnlImages->setObjectName(QStringLiteral("pnlImages"));
    auto *line = new QFrame(pnlImages);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto *sides = new QHBoxLayout;
    sides->addWidget(MakeSide(QStringLiteral("Image being transferred"), lblTransferredTitle, m_transferredSide));
    sides->addWidget(MakeSide(QStringLiteral("Image at destination"), lblDestinationTitle, m_destinationSide));
    auto *panel = new QVBoxLayout(pnlImages);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->addWidget(line);
    panel->addLayout(sides);
    pnlImages->hide();

    imgTransferred = m_transferredSide.preview;
    lblTransferredSize = m_transferredSide.size;
    lblTransferredCreated = m_transferredSide.created;
    lblTransferredModified = m_transferredSide.modified;
    lblTransferredAccessed = m_transferredSide.accessed;
    imgDestination = m_destinationSide.preview;
    lblDestinationSize = m_destinationSide.size;
    lblDestinationCreated = m_destinationSide.created;
    lblDestinationModified = m_destinationSide.modified;
    lblDestinationAccessed = m_destinationSide.accessed;
    imgTransferred->setObjectName(QStringLiteral("imgTransferred"));
    lblTransferredSize->setObjectName(QStringLiteral("lblTransferredSize"));
    lblTransferredCreated->setObjectName(QStringLiteral("lblTransferredCreated"));
    lblTransferredModified->setObjectName(QStringLiteral("lblTransferredModified"));
    lblTransferredAccessed->setObjectName(QStringLiteral("lblTransferredAccessed"));
    imgDestination->setObjectName(QStringLiteral("imgDestination"));
    lblDestinationSize->setObjectName(QStringLiteral("lblDestinationSize"));
    lblDestinationCreated->setObjectName(QStringLiteral("lblDestinationCreated"));
    lblDestinationModified->setObjectName(QStringLiteral("lblDestinationModified"));
    lblDestinationAccessed->setObjectName(QStringLiteral("lblDestinationAccessed"));

    ApplyGeneralFont(this);
}

TFileOpDialog::~TFileOpDialog() = default;

QWidget *TFileOpDialog::MakeSide(const QString &title, QLabel *&titleLabel, TSide &side)
{
    auto *box = new QFrame(pnlImages);
    titleLabel = new QLabel(title, box);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);

    side.preview = new QLabel(box);
    side.preview->setFixedSize(160, 120);
    side.preview->setAlignment(Qt::AlignCenter);
    side.preview->setAutoFillBackground(true);
    QPalette pal = side.preview->palette();
    pal.setColor(QPalette::Window, Qt::black);
    side.preview->setPalette(pal);

    auto *grid = new QGridLayout;
    int row = 0;
    auto addRow = [&](const QString &caption, QLabel *&value) {
        grid->addWidget(new QLabel(caption, box), row, 0);
        value = new QLabel(box);
        grid->addWidget(value, row, 1);
        ++row;
    };
    addRow(QStringLiteral("Size:"), side.size);
    addRow(QStringLiteral("Created:"), side.created);
    addRow(QStringLiteral("Modified:"), side.modified);
    addRow(QStringLiteral("Accessed:"), side.accessed);
    grid->setColumnStretch(1, 1);

    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(titleLabel);
    layout->addWidget(side.preview, 0, Qt::AlignHCenter);
    layout->addLayout(grid);
    return box;
}

void TFileOpDialog::SetMessage(const QString &text) { lblOperation->setText(text); }

void TFileOpDialog::SetMessageIcon(const QIcon &icon) { imgMessage->setPixmap(icon.pixmap(kIconSize, kIconSize)); }

void TFileOpDialog::SetButtons(QList<TFileOpButtonKind> kinds)
{
    std::sort(kinds.begin(), kinds.end());
    int next = int(m_buttons.size()) - 1;
    for (TFileOpButtonKind kind : kinds) {
        if (kind < fbCancel || kind > fbYesToAll)
            continue;
        if (next < 0)
            throw Exception(QStringLiteral("Too many buttons"));
        QPushButton *b = m_buttons[next--];
        b->setText(QString::fromLatin1(kKinds[kind].caption));
        b->setProperty(kKindProperty, int(kind));
        b->show();
        // Enter answers Yes, as the confirmations expect.
        if (kind == fbYes) {
            b->setDefault(true);
            b->setFocus();
        }
    }
}

QPushButton *TFileOpDialog::ButtonOfKind(TFileOpButtonKind kind) const
{
    for (QPushButton *b : m_buttons)
        if (!b->isHidden() && b->property(kKindProperty).toInt() == int(kind))
            return b;
    return nullptr;
}

void TFileOpDialog::SetOverwriteItems(IFSItem *transferred, IFSItem *existing, const QString &name)
{
    m_transferred = TIntf<IFSItem>(transferred);
    m_existing = TIntf<IFSItem>(existing);
    m_newName = name;
}

void TFileOpDialog::ShowImages()
{
    if (m_transferred)
        FillSide(m_transferredSide, m_transferred.get());
    if (m_existing)
        FillSide(m_destinationSide, m_existing.get());
    pnlImages->show();
}

void TFileOpDialog::FillSide(const TSide &side, IFSItem *item)
{
    side.size->setText(FormatSize(item->GetSize()));
    const QString created = FormatFileTimeShort(ToDateTime(item->GetCreated()));
    side.created->setText(created.isEmpty() ? QStringLiteral("N/A") : created);
    side.modified->setText(FormatFileTimeShort(ToDateTime(item->GetModified())));
    // Reading the file for the preview is an access, so "now" is what it shows.
    side.accessed->setText(FormatFileTimeLong(QDateTime::currentDateTime()));
    LoadPreview(side.preview, item);
}

void TFileOpDialog::LoadPreview(QLabel *preview, IFSItem *item)
{
    const int job = preview->property(kPreviewJobProperty).toInt() + 1;
    preview->setProperty(kPreviewJobProperty, job);
    preview->clear();
    if (!item)
        return;

    if (!item->GetAttributes(faImage)) {
        preview->setPixmap(ItemIcon(item, style()).pixmap(kPreviewIconSize, kPreviewIconSize));
        return;
    }

    // Items belong to this thread, so the bytes are read here; decoding and
    // scaling go to a pool thread. A picture that cannot be read or decoded
    // leaves the preview empty, without a message.
    QByteArray content;
    try {
        content = TQvImage::ReadContent(item); // too large to decode: an error too
    } catch (const std::exception &) {
        return;
    }
    if (content.isEmpty())
        return;
    const QString extension = QFileInfo(item->GetFileName()).suffix();
    const QSize box = preview->size();
    QPointer<QLabel> target(preview);
    QThreadPool::globalInstance()->start([content, extension, box, target, job] {
        QImage image;
        try {
            image = DecodePreview(content, extension, box);
        } catch (...) {
            // nothing to show
        }
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return; // the program is ending
        QMetaObject::invokeMethod(
            app,
            [target, job, image] {
                // The dialog may be gone, or a newer item shown meanwhile.
                if (target && target->property(kPreviewJobProperty).toInt() == job && !image.isNull())
                    target->setPixmap(QPixmap::fromImage(image));
            },
            Qt::QueuedConnection);
    });
}

void TFileOpDialog::Arrange()
{
    ensurePolished();
    const int labelX = kMargin + kIconSize + kMargin;
    imgMessage->setGeometry(kMargin, kMargin, kIconSize, kIconSize);
    const int labelHeight = std::max(lblOperation->heightForWidth(kLabelWidth), kIconSize);
    lblOperation->setGeometry(labelX, kMargin, kLabelWidth, labelHeight);
    int bottom = kMargin + labelHeight;
    int right = labelX + kLabelWidth;

    if (!chkDontShowAgain->isHidden()) {
        const QSize hint = chkDontShowAgain->sizeHint();
        chkDontShowAgain->setGeometry(labelX, bottom + 5, hint.width(), hint.height());
        bottom += 5 + hint.height();
        right = std::max(right, labelX + hint.width());
    }

    // Every button gets the width of the widest caption, so the row stays even.
    int width = kMinButtonWidth;
    int height = 0;
    int shown = 0;
    for (QPushButton *b : m_buttons) {
        const QSize hint = b->sizeHint();
        width = std::max(width, hint.width());
        height = std::max(height, hint.height());
        if (!b->isHidden())
            ++shown;
    }
    if (shown > 0)
        right = std::max(right, kMargin + shown * width + (shown - 1) * kButtonGap);
    const bool images = !pnlImages->isHidden();
    const QSize panelHint = images ? pnlImages->sizeHint() : QSize();
    if (images)
        right = std::max(right, kMargin + panelHint.width());

    const int buttonTop = bottom + 10;
    const int count = int(m_buttons.size());
    for (int i = 0; i < count; ++i) {
        const int fromRight = count - i; // Button6 is the first from the right
        m_buttons[i]->setGeometry(right - fromRight * width - (fromRight - 1) * kButtonGap, buttonTop, width, height);
    }
    bottom = buttonTop + height;

    if (images) {
        pnlImages->setGeometry(kMargin, bottom + 10, right - kMargin, panelHint.height());
        bottom = pnlImages->geometry().bottom() + 1 + 25;
    } else {
        bottom += 30;
    }
    setFixedSize(right + kMargin, bottom);
}

int TFileOpDialog::Execute()
{
    Arrange();
    const int result = ExecDialog(*this);
    if (m_error)
        std::rethrow_exception(std::exchange(m_error, nullptr));
    switch (result) {
    case foSkipAll:
    case foSkip:
    case foYes:
    case foYesToAll:
        return result;
    default:
        return foCancel;
    }
}

void TFileOpDialog::reject() { done(foCancel); }

void TFileOpDialog::showEvent(QShowEvent *event)
{
    Arrange();
    QDialog::showEvent(event);
}

void TFileOpDialog::ButtonClick()
{
    auto *b = qobject_cast<QPushButton *>(sender());
    if (!b)
        return;
    const int kind = b->property(kKindProperty).toInt();
    if (kind == fbRename)
        RenameClick();
    else
        done(kKinds[kind].answer);
}

void TFileOpDialog::RenameClick()
{
    TfrmFORename dlg(this);
    TIntf<IFSItem> folder = m_existing ? m_existing->GetParent() : TIntf<IFSItem>();
    dlg.SetTarget(folder.get(), m_existing ? m_existing->GetFileName() : m_newName);
    try {
        if (!dlg.Execute())
            return;
    } catch (...) {
        // Qt must not see it; Execute() passes it on once the dialog is closed.
        m_error = std::current_exception();
        done(foCancel);
        return;
    }
    m_newName = dlg.NewName();
    done(foYes);
}
