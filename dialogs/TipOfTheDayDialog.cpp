#include "dialogs/TipOfTheDayDialog.h"

#include "dialogs/DialogButtons.h"
#include "dialogs/DialogProvider.h"
#include "services/Preferences.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

const QString kTipKey = QStringLiteral("General\\Tip Of The Day\\");
const char *const kPositionNames[3] = {"Current Browser Tip", "Current Viewer Tip", "Current Slide Show Tip"};

TfrmTipOfTheDay *g_tip = nullptr;

// A light bulb, drawn: the window's only picture.
QPixmap BulbPicture()
{
    QPixmap pm(40, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x8a, 0x6d, 0x00), 2));
    p.setBrush(QColor(0xff, 0xe0, 0x4a));
    p.drawEllipse(QRectF(6, 2, 28, 28));
    p.setBrush(QColor(0xa0, 0xa0, 0xa0));
    p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1.5));
    p.drawRect(QRectF(13, 29, 14, 12));
    p.drawLine(QPointF(13, 33), QPointF(27, 33));
    p.drawLine(QPointF(13, 37), QPointF(27, 37));
    p.drawLine(QPointF(17, 41), QPointF(23, 45));
    return pm;
}

} // namespace

const QStringList &TfrmTipOfTheDay::Tips(int category)
{
    static const QStringList browser = {
        QStringLiteral("A Stealth Drive will automatically be loaded when the program is started if its password is blank or if it matches the system password."),
        QStringLiteral("You can determine the default browse directory when the program is started in the Browser Preferences dialog."),
        QStringLiteral("You have quick access to menu commands by using the toolbars or the right-click popup menus."),
        QStringLiteral("Double-clicking on an image in the Browser automatically loads the image in the Viewer."),
        QStringLiteral("You can use Glimora Razividad's drag-n-drop technology to quickly copy and move files."),
        QStringLiteral("Press F2 to rename the selected file or directory."),
        QStringLiteral("You can assign keywords and descriptions to an image.  This allows you to categorize your files for intelligent searching."),
        QStringLiteral("When selecting an application or stealth drive password, make sure it is something that is difficult for someone else to guess, but easy for you to remember."),
        QStringLiteral("Press the Spacebar to quickly hide the Glimora Razividad program.  Right-click the icon located on the system tray to restore the program."),
        QStringLiteral("Click the Preview toolbar item to turn on or off a preview of the selected image."),
        QStringLiteral("Glimora Razividad provides you with three (3) Favorites toolbars, so that you can assign up to fifteen (15) different favorite folders at once!"),
        QStringLiteral("To successfully send email, your system must contain a modem or network connection with Internet access, an email account, and email client software correctly configured to access the email account to send email."),
        QStringLiteral("You can drag files outside of the application by holding down the ALT key before dragging a file"),
    };
    static const QStringList editor = {
        QStringLiteral("You can specify a custom image editor to use with Glimora Razividad by specifying its path and filename in the General Preferences dialog."),
        QStringLiteral("The image quality level that you may want to select depends largely on whether your emphasis is on the sharpness of the image display or on system constraints.  High quality images look great, but do require more system memory and may not load as quickly."),
        QStringLiteral("The color depth or number of colors that you select for an image depends largely on whether your emphasis is on image resolution or system constraints.  The higher number of colors an image has, the sharper and clearer it will display.  However, the image will take up more disk space, require more memory to display, and may not load as quickly."),
        QStringLiteral("Click the << button on the right side of the Editor window to view or hide the Reference Image."),
        QStringLiteral("The Image Effects are toggle buttons.  This means that you can press in the button to apply the image effect or press out the button to unapply the image effect."),
        QStringLiteral("You can press the reset button to undo image cropping."),
        QStringLiteral("You can save the image to a different filename or directory location by pressing the save as button."),
    };
    static const QStringList slideShow = {
        QStringLiteral("To access the Windows Start Menu from a Slide-show or Multi-show presentation, press the Windows keyboard button (not available on all keyboards) or CTRL+ESC."),
        QStringLiteral("You have quick access to menu commands by using the toolbars or the right-click popup menus."),
        QStringLiteral("You can use the Glimora Razividad CD Player to listen to your favorite music while you view your favorite images."),
        QStringLiteral("If the mouse pointer is hidden, you can hover the mouse over the toolbar or menu, and the pointer will become visible."),
        QStringLiteral("When the Slide-show menus and toolbars are hidden, you can display them by right-clicking on the Presentation Area and selecting the Show popup menu option."),
    };
    static const QStringList none;
    switch (category) {
    case tcBrowser:
        return browser;
    case tcEditor:
        return editor;
    case tcSlideShow:
        return slideShow;
    default:
        return none;
    }
}

TfrmTipOfTheDay::TfrmTipOfTheDay(QWidget *owner) : QDialog(nullptr), m_owner(owner)
{
    // Not a child of the owner: a disabled parent would disable this window too.
    g_tip = this;
    setObjectName(QStringLiteral("frmTipOfTheDay"));
    setWindowTitle(QStringLiteral("Tip of the Day"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setModal(false);

    auto *bulb = new QLabel(this);
    bulb->setPixmap(BulbPicture());
    bulb->setAlignment(Qt::AlignTop);
    auto *title = new QLabel(QStringLiteral("Today's Tip"), this);
    title->setObjectName(QStringLiteral("lblTitle"));
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    title->setFont(big);
    lblTip = new QLabel(this);
    lblTip->setObjectName(QStringLiteral("lblTip"));
    lblTip->setWordWrap(true);
    lblTip->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    lblTip->setMinimumHeight(90);

    auto *panel = new QFrame(this);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setAutoFillBackground(true);
    panel->setBackgroundRole(QPalette::Base);
    auto *panelLayout = new QHBoxLayout(panel);
    auto *texts = new QVBoxLayout;
    texts->addWidget(title);
    texts->addWidget(lblTip, 1);
    panelLayout->addWidget(bulb);
    panelLayout->addLayout(texts, 1);

    auto *box = new QGroupBox(QStringLiteral("C&ategory"), this);
    box->setObjectName(QStringLiteral("rgCategory"));
    rgCategory = new QButtonGroup(this);
    auto *boxLayout = new QVBoxLayout(box);
    const QStringList captions = {QStringLiteral("&Browser"), QStringLiteral("&Editor"), QStringLiteral("&Slide-show")};
    for (int i = 0; i < captions.size(); ++i) {
        auto *radio = new QRadioButton(captions.at(i), box);
        radio->setObjectName(QStringLiteral("rbCategory%1").arg(i));
        rgCategory->addButton(radio, i);
        boxLayout->addWidget(radio);
    }
    rgCategory->button(tcBrowser)->setChecked(true);
    // Another category shows its own current tip without moving.
    connect(rgCategory, &QButtonGroup::idClicked, this, [this](int) { ShowCurrent(); });

    chkShowTips = new QCheckBox(QStringLiteral("&Show Tips at Startup"), this);
    chkShowTips->setObjectName(QStringLiteral("chkShowTips"));
    btnPrevious = DialogButton(this, QStringLiteral("&Previous Tip"), QStringLiteral("btnPrevious"), false);
    btnNext = DialogButton(this, QStringLiteral("&Next Tip"), QStringLiteral("btnNext"), true);
    btnClose = DialogButton(this, QStringLiteral("&Close"), QStringLiteral("btnClose"), false);
    connect(btnPrevious, &QPushButton::clicked, this, &TfrmTipOfTheDay::PreviousTip);
    connect(btnNext, &QPushButton::clicked, this, &TfrmTipOfTheDay::NextTip);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(btnPrevious);
    buttons->addWidget(btnNext);
    buttons->addWidget(btnClose);
    buttons->addStretch();
    auto *lower = new QHBoxLayout;
    lower->addWidget(box);
    lower->addWidget(chkShowTips, 1, Qt::AlignBottom);
    auto *left = new QVBoxLayout;
    left->addWidget(panel, 1);
    left->addLayout(lower);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);
    ApplyGeneralFont(this);
    resize(520, 300);

    if (m_owner) {
        m_owner->setEnabled(false);
        connect(m_owner, &QObject::destroyed, this, &QObject::deleteLater);
    }
}

TfrmTipOfTheDay::~TfrmTipOfTheDay()
{
    Store();
    if (g_tip == this)
        g_tip = nullptr;
}

TfrmTipOfTheDay *TfrmTipOfTheDay::Instance() { return g_tip; }

TfrmTipOfTheDay *TfrmTipOfTheDay::ShowTipOfTheDay(QWidget *owner)
{
    TfrmTipOfTheDay *tip = g_tip;
    if (!tip) {
        tip = new TfrmTipOfTheDay(owner);
        tip->setAttribute(Qt::WA_DeleteOnClose);
    }
    tip->show();
    tip->raise();
    tip->activateWindow();
    return tip;
}

int TfrmTipOfTheDay::Category() const
{
    const int id = rgCategory->checkedId();
    return id >= tcBrowser && id <= tcSlideShow ? id : tcBrowser;
}

void TfrmTipOfTheDay::SelectCategory(int category)
{
    if (QAbstractButton *b = rgCategory->button(category))
        b->setChecked(true);
}

void TfrmTipOfTheDay::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // Centred over the window it belongs to, else on the screen.
    const QRect area = m_owner && m_owner->isVisible() ? m_owner->frameGeometry()
                       : screen()                       ? screen()->availableGeometry()
                                                        : QRect();
    if (area.isValid())
        move(area.center() - rect().center());

    chkShowTips->setChecked(ReadSettingBool(kTipKey, QStringLiteral("Show Tips"), true));
    for (int c = 0; c < 3; ++c)
        m_positions[c] = ReadSettingInt(kTipKey, QString::fromLatin1(kPositionNames[c]), 0);
    const int category = ReadSettingInt(kTipKey, QStringLiteral("Tip Category"), tcBrowser);
    if (category >= tcBrowser && category <= tcSlideShow) {
        SelectCategory(category);
    } else {
        // A stored category we do not know: the first tip of the browser's.
        SelectCategory(tcBrowser);
        m_positions[tcBrowser] = -1;
    }
    NextTip();
}

void TfrmTipOfTheDay::NextTip()
{
    const int c = Category();
    const int count = int(Tips(c).size());
    int p = m_positions[c] + 1;
    if (p < 0 || p >= count)
        p = 0;
    m_positions[c] = p;
    ShowCurrent();
}

void TfrmTipOfTheDay::PreviousTip()
{
    const int c = Category();
    const int count = int(Tips(c).size());
    int p = m_positions[c] - 1;
    if (p < 0 || p >= count)
        p = count - 1;
    m_positions[c] = p;
    ShowCurrent();
}

void TfrmTipOfTheDay::ShowCurrent()
{
    const int c = Category();
    const QStringList &tips = Tips(c);
    int p = m_positions[c];
    if (p < 0 || p >= tips.size())
        p = m_positions[c] = 0;
    lblTip->setText(tips.value(p));
}

void TfrmTipOfTheDay::Store()
{
    if (m_stored || !m_shown)
        return;
    m_stored = true;
    WriteSettingBool(kTipKey, QStringLiteral("Show Tips"), chkShowTips->isChecked());
    WriteSettingInt(kTipKey, QStringLiteral("Tip Category"), Category());
    for (int c = 0; c < 3; ++c)
        WriteSettingInt(kTipKey, QString::fromLatin1(kPositionNames[c]), m_positions[c]);
}

void TfrmTipOfTheDay::closeEvent(QCloseEvent *event)
{
    Store();
    if (m_owner)
        m_owner->setEnabled(true);
    QDialog::closeEvent(event);
}
