/*
 * Shows an item's properties in a tabbed modal window and, for a picture with a metadata record,
 * lets the user edit that record's description and keywords. SetItem fills every page and decides
 * whether the three picture pages are visible. It also locks the record's thumbnail, which the
 * destructor unlocks, and hands the record to both thumbnail boxes. Edits only raise the changed
 * flags, and btnOKClick writes them to the record in a single SetInfo call before accepting. The
 * long path labels keep their full text in a property, so showEvent and resizeEvent can shorten
 * them again to the current width.
 */
#include "dialogs/PropertiesDialog.h"
#include "dialogs/DialogButtons.h"

#include "base/Formatting.h"
#include "dialogs/DialogProvider.h"
#include "dialogs/GroupKeywordDialog.h"
#include "filesys/FSItemBase.h"
#include "imagekit/ImageStretch.h"
#include "pictures/Keywords.h"
#include "services/ErrorLog.h"
#include "services/Help.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>

namespace {

// Longest description kept; the textChanged handler in SetItem cuts longer text to this many
// characters.
constexpr int kMaxDescription = 255;
// Side in pixels of the square thumbnail boxes on the General and Image pages.
constexpr int kThumbnailBox = 160;
constexpr int kIconSize = 32;

// Builds a value label whose text the user can select. The Ignored horizontal policy lets the
// layout shrink it below its text, so FitPaths shortens the text instead of the window growing.
QLabel *ValueLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMinimumWidth(120);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// A time of zero yields an empty string, so an unknown time shows as a blank label rather than a
// converted epoch date.
QString TimeText(TFileTime t)
{
    return t == 0 ? QString() : FormatFileTimeLong(QDateTime::fromMSecsSinceEpoch(UnixMsFromFileTime(t)));
}

// The folder part of a path without its final separator; a root keeps it.
QString LocationOf(IFSItem *item)
{
    // With a parent item, the parent's path is used as it is. Otherwise the text before the last
    // slash is used: /a/b.jpg gives /a, while /b.jpg (slash at 0) and a name with no slash (-1)
    // both give /.
    if (TIntf<IFSItem> parent = item->GetParent())
        return parent->GetPath();
    const QString path = item->GetPath();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

// ------------------------------------------------------------------ thumbnail box

TThumbnailBox::TThumbnailBox(QWidget *parent) : QWidget(parent)
{
    // The fixed size is the box that paintEvent fits the thumbnail into.
    setFixedSize(kThumbnailBox, kThumbnailBox);
}

void TThumbnailBox::paintEvent(QPaintEvent *)
{
    // Nothing is drawn without a record or with an empty thumbnail, which also keeps zero sizes
    // away from CalcStretch.
    if (!m_meta || m_meta->GetThumbWidth() <= 0 || m_meta->GetThumbHeight() <= 0)
        return;
    int w = 0;
    int h = 0;
    // CalcStretch writes the drawn size into w and h, and the rect below centres it; for example,
    // a 160x120 result in the 160-pixel box starts at (0, 20).
    CalcStretch(isFit, m_meta->GetThumbWidth(), m_meta->GetThumbHeight(), width(), height(), w, h);
    if (w <= 0 || h <= 0)
        return;
    QPainter painter(this);
    m_meta->DrawThumbnail(painter, QRect((width() - w) / 2, (height() - h) / 2, w, h));
}

// ------------------------------------------------------------------ window

TfrmProperties::TfrmProperties(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmProperties"));
    setWindowTitle(QStringLiteral("{Filename} Properties"));

    pcProperties = new QTabWidget(this);
    pcProperties->setObjectName(QStringLiteral("pcProperties"));
    // Each page is added as a tab in call order: General, Image, Description, Keywords. SetItem
    // later finds the last three with indexOf to show or hide them.
    auto page = [this](const char *name, const QString &caption) {
        auto *w = new QWidget(pcProperties);
        w->setObjectName(QString::fromLatin1(name));
        pcProperties->addTab(w, caption);
        return w;
    };
    tsGeneral = page("tsGeneral", QStringLiteral("General"));
    tsImage = page("tsImage", QStringLiteral("Image"));
    tsDescription = page("tsDescription", QStringLiteral("Description"));
    tsKeywords = page("tsKeywords", QStringLiteral("Keywords"));

    // General
    auto *icon1 = new QLabel(tsGeneral);
    // SetItem finds this label and PaintBox3 by object name to set the icon, so these names must
    // stay as they are.
    icon1->setObjectName(QStringLiteral("PaintBox1"));
    lblName = ValueLabel(tsGeneral, "lblName");
    lblType = ValueLabel(tsGeneral, "lblType");
    lblLocation = ValueLabel(tsGeneral, "lblLocation");
    lblSize = ValueLabel(tsGeneral, "lblSize");
    lblShortName = ValueLabel(tsGeneral, "lblShortName");
    lblCreated = ValueLabel(tsGeneral, "lblCreated");
    lblModified = ValueLabel(tsGeneral, "lblModified");
    lblAccessed = ValueLabel(tsGeneral, "lblAccessed");
    chkReadOnly = new QCheckBox(QStringLiteral("&Read-Only"), tsGeneral);
    chkReadOnly->setObjectName(QStringLiteral("chkReadOnly"));
    // The attribute boxes only display the item's state; they are disabled so the user cannot
    // toggle them.
    chkReadOnly->setEnabled(false);
    chkDirectory = new QCheckBox(QStringLiteral("Directory"), tsGeneral);
    chkDirectory->setObjectName(QStringLiteral("chkDirectory"));
    chkDirectory->setEnabled(false);
    PaintBox2 = new TThumbnailBox(tsGeneral);
    PaintBox2->setObjectName(QStringLiteral("PaintBox2"));

    auto *head = new QHBoxLayout;
    head->addWidget(icon1);
    head->addWidget(lblName, 1);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Type:"), lblType);
    form->addRow(QStringLiteral("Location"), lblLocation);
    form->addRow(QStringLiteral("Size"), lblSize);
    form->addRow(QStringLiteral("MS-DOS Name:"), lblShortName);
    form->addRow(QStringLiteral("Created:"), lblCreated);
    form->addRow(QStringLiteral("Modified:"), lblModified);
    form->addRow(QStringLiteral("Accessed:"), lblAccessed);
    auto *attrs = new QHBoxLayout;
    attrs->addWidget(chkReadOnly);
    attrs->addWidget(chkDirectory);
    attrs->addStretch(1);
    form->addRow(QStringLiteral("Attributes:"), attrs);
    auto *general = new QVBoxLayout(tsGeneral);
    general->addLayout(head);
    general->addLayout(form);
    general->addWidget(PaintBox2, 0, Qt::AlignHCenter);
    general->addStretch(1);

    // Image
    auto *icon3 = new QLabel(tsImage);
    icon3->setObjectName(QStringLiteral("PaintBox3"));
    lblName2 = ValueLabel(tsImage, "lblName2");
    lblDimensions = ValueLabel(tsImage, "lblDimensions");
    lblBitDepth = ValueLabel(tsImage, "lblBitDepth");
    PaintBox4 = new TThumbnailBox(tsImage);
    PaintBox4->setObjectName(QStringLiteral("PaintBox4"));
    auto *head2 = new QHBoxLayout;
    head2->addWidget(icon3);
    head2->addWidget(lblName2, 1);
    auto *form2 = new QFormLayout;
    form2->addRow(QStringLiteral("Dimensions:"), lblDimensions);
    form2->addRow(QStringLiteral("BitDepth:"), lblBitDepth);
    auto *image = new QVBoxLayout(tsImage);
    image->addLayout(head2);
    image->addLayout(form2);
    image->addWidget(PaintBox4, 0, Qt::AlignHCenter);
    image->addStretch(1);

    // Description
    memDescription = new QPlainTextEdit(tsDescription);
    memDescription->setObjectName(QStringLiteral("memDescription"));
    (new QVBoxLayout(tsDescription))->addWidget(memDescription);

    // Keywords
    cklstKeywords = new TKeywordCheckList(tsKeywords);
    (new QVBoxLayout(tsKeywords))->addWidget(cklstKeywords);

    btnOK = DialogButton(this, QStringLiteral("OK"), QStringLiteral("btnOK"), true);
    btnCancel = DialogButton(this, QStringLiteral("Cancel"), QStringLiteral("btnCancel"), false);
    btnHelp = DialogButton(this, QStringLiteral("&Help"), QStringLiteral("btnHelp"), false);
    connect(btnOK, &QPushButton::clicked, this, &TfrmProperties::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpTopic(HelpTopic::Properties); });
    // Switching tabs moves keyboard focus to the editor on the Description or Keywords page.
    connect(pcProperties, &QTabWidget::currentChanged, this, &TfrmProperties::pcPropertiesChange);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pcProperties, 1);
    layout->addLayout(buttons);
    resize(440, 500);
}

TfrmProperties::~TfrmProperties()
{
    // Releases the lock SetItem took on the record's thumbnail. The flag keeps a window that never
    // showed picture pages from unlocking a lock it does not hold.
    if (m_thumbnailLocked && m_meta)
        m_meta->UnlockThumbnail();
}

void TfrmProperties::SetItem(IFSItem *item, const QIcon &icon, bool withImagePages)
{
    // The window keeps its own interface reference to the item, and caches its path for FullPath.
    m_item = TIntf<IFSItem>(item);
    m_path = item->GetPath();
    const QString caption = item->GetDisplayName();
    setWindowTitle(caption + QStringLiteral(" Properties"));
    const QPixmap pixmap = icon.pixmap(kIconSize, kIconSize);
    for (const char *name : {"PaintBox1", "PaintBox3"})
        if (auto *label = findChild<QLabel *>(QString::fromLatin1(name)))
            label->setPixmap(pixmap);

    // These four labels go through SetPathLabel so FitPaths can shorten them later from the stored
    // full text; the other labels are set directly.
    SetPathLabel(lblName, caption);
    SetPathLabel(lblType, item->GetTypeName());
    SetPathLabel(lblShortName, ShortPathName(m_path));
    SetPathLabel(lblLocation, LocationOf(item));
    lblSize->setText(FormatSize(item->GetSize()));
    lblCreated->setText(TimeText(item->GetCreated()));
    lblModified->setText(TimeText(item->GetModified()));
    lblAccessed->setText(FormatFileTimeLong(QDateTime::currentDateTime()));
    chkReadOnly->setChecked(ItemAttributes(item, faReadOnly) != 0);
    chkDirectory->setChecked(ItemAttributes(item, faFolder) != 0);

    // The record is fetched only when picture pages are wanted. An empty record hides the Image,
    // Description and Keywords tabs and the General thumbnail, and the method stops there.
    m_meta = withImagePages ? item->GetMeta() : TIntf<IQvMeta>();
    const bool pages = bool(m_meta);
    for (QWidget *w : {tsImage, tsDescription, tsKeywords})
        pcProperties->setTabVisible(pcProperties->indexOf(w), pages);
    PaintBox2->setVisible(pages);
    if (!pages)
        return;

    // The thumbnail stays locked while either box may paint it; m_thumbnailLocked tells the
    // destructor to unlock it.
    m_meta->LockThumbnail();
    m_thumbnailLocked = true;
    PaintBox2->SetMeta(m_meta);
    PaintBox4->SetMeta(m_meta);
    // Copies the general name, which may already be shortened; the tooltip keeps the full caption.
    lblName2->setText(lblName->text());
    lblName2->setToolTip(caption);
    lblDimensions->setText(QStringLiteral("%1x%2 pixels").arg(m_meta->GetWidth()).arg(m_meta->GetHeight()));
    lblBitDepth->setText(QStringLiteral("%1-bit").arg(m_meta->GetBitCount()));

    // The description and keyword checks are filled before the change handlers below are
    // connected, so filling them raises neither flag.
    memDescription->setPlainText(m_meta->GetDescription());
    QStringList names = ReadKeywordsFile();
    // Only the first TKeywordSet::kCount names are listed, so every row index is a position the
    // record's keyword set can hold.
    names = names.mid(0, TKeywordSet::kCount);
    cklstKeywords->SetNames(names);
    const TKeywordSet has = m_meta->GetKeywords();
    // Row i is checked when the record's keyword set has i.
    for (int i = 0; i < cklstKeywords->count(); ++i)
        if (has.Has(i))
            cklstKeywords->item(i)->setCheckState(Qt::Checked);

    // Only what the user does marks a page.
    connect(memDescription, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = memDescription->toPlainText();
        // Pasting 300 characters leaves the first 255, with the cursor at the end. The blocker
        // stops setPlainText from re-entering this handler.
        if (text.size() > kMaxDescription) {
            QSignalBlocker block(memDescription);
            memDescription->setPlainText(text.left(kMaxDescription));
            memDescription->moveCursor(QTextCursor::End);
        }
        // The flag is set even when the text was cut, so the shortened text is what OK stores.
        m_descriptionChanged = true;
    });
    connect(cklstKeywords, &QListWidget::itemChanged, this, [this] { m_keywordsChanged = true; });
}

// The Image tab's visibility stands for all three picture pages, since SetItem shows or hides them
// together.
bool TfrmProperties::ImagePagesShown() const { return pcProperties->isTabVisible(pcProperties->indexOf(tsImage)); }

void TfrmProperties::btnOKClick()
{
    // Writes only when a record exists, its pages are shown and a description or keyword edit
    // happened. Otherwise OK accepts without touching the record.
    if (m_meta && ImagePagesShown() && (m_descriptionChanged || m_keywordsChanged)) {
        try {
            // Keywords and description are passed together in one call, each with its current
            // value, even when only one of them was edited.
            m_meta->SetInfo(cklstKeywords->CheckedSet(), memDescription->toPlainText(), QString(), QString());
        } catch (const std::exception &e) {
            // Too long a text: the window stays open so it can be shortened.
            ReportException(QStringLiteral("Properties"), e);
            return;
        }
    }
    accept();
}

void TfrmProperties::pcPropertiesChange(int index)
{
    QWidget *page = pcProperties->widget(index);
    if (page == tsDescription)
        memDescription->setFocus();
    else if (page == tsKeywords)
        cklstKeywords->setFocus();
}

void TfrmProperties::SetPathLabel(QLabel *label, const QString &text)
{
    // The full text goes into the tooltip and the fullText property, because the visible text may
    // later be replaced by a shortened one.
    label->setToolTip(text);
    label->setProperty("fullText", text);
    label->setText(text);
}

void TfrmProperties::FitPaths()
{
    // Each pass starts from the stored full text, not the current text, so widening the window can
    // bring back characters an earlier pass removed.
    for (QLabel *label : {lblName, lblType, lblShortName, lblLocation}) {
        const QString full = label->property("fullText").toString();
        const QFontMetrics metrics(label->font());
        // FitPathToWidth measures candidate texts with the label's own font and fits them to the
        // label's current width.
        label->setText(FitPathToWidth(
            full, [&metrics](const QString &t) { return metrics.horizontalAdvance(t); }, label->width()));
    }
    // The Image page name mirrors the General one after fitting.
    lblName2->setText(lblName->text());
}

void TfrmProperties::showEvent(QShowEvent *event)
{
    // The font is applied before showing, so the fitting below measures with it.
    ApplyGeneralFont(this);
    QDialog::showEvent(event);
    // Every opening starts on the General page.
    pcProperties->setCurrentWidget(tsGeneral);
    // Fitting runs after the base show so the labels have their laid-out widths; resizeEvent
    // repeats it whenever the window size changes.
    FitPaths();
}

void TfrmProperties::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    FitPaths();
}

bool TfrmProperties::Execute(IFSItem *item, const QIcon &icon, bool withImagePages, QWidget *parent)
{
    // The window lives on the stack for one run, so its destructor unlocks the thumbnail as soon
    // as Execute returns.
    TfrmProperties dialog(parent);
    dialog.SetItem(item, icon, withImagePages);
    // Only an accept yields true. btnOKClick gives one after a successful store, or when there was
    // nothing to store.
    return ExecDialog(dialog) == QDialog::Accepted;
}
