#include "app/IntroWindow.h"

#include "services/Help.h"
#include "services/Preferences.h"
#include "dialogs/DialogProvider.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

TIntroPanel::TIntroPanel(const QIcon &icon, const QString &title, const QString &text, QWidget *parent)
    : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setCursor(Qt::PointingHandCursor);
    auto *iconLabel = new QLabel(this);
    iconLabel->setPixmap(icon.pixmap(40, 40));
    iconLabel->setFixedWidth(48);
    iconLabel->setAlignment(Qt::AlignCenter);
    auto *titleLabel = new QLabel(title, this);
    QFont f = titleLabel->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.25);
    titleLabel->setFont(f);
    auto *textLabel = new QLabel(text, this);
    textLabel->setWordWrap(true);
    auto *texts = new QVBoxLayout;
    texts->addWidget(titleLabel);
    texts->addWidget(textLabel);
    auto *row = new QHBoxLayout(this);
    row->addWidget(iconLabel, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    row->setContentsMargins(10, 8, 10, 8);
}

void TIntroPanel::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton) {
        m_pressed = true;
        setFrameShadow(QFrame::Sunken);
    }
}

void TIntroPanel::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    setFrameShadow(QFrame::Raised);
    if (rect().contains(e->position().toPoint()))
        Q_EMIT clicked();
}

void TIntroPanel::leaveEvent(QEvent *)
{
    m_pressed = false;
    setFrameShadow(QFrame::Raised);
}

TfrmIntro::TfrmIntro(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmIntro"));
    setWindowTitle(QStringLiteral("Welcome to the Glimora Image Razividad"));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);

    pnlProgram = new TIntroPanel(QIcon::fromTheme(QStringLiteral("image-x-generic")), QStringLiteral("Glimora"),
                                 QStringLiteral("Begin using the best image viewer on the planet!"), this);
    pnlIntroduction = new TIntroPanel(QIcon::fromTheme(QStringLiteral("dialog-information")),
                                      QStringLiteral("Introduction"),
                                      QStringLiteral("Important information for the first time user."), this);
    pnlHelp = new TIntroPanel(QIcon::fromTheme(QStringLiteral("help-browser")), QStringLiteral("Help"),
                              QStringLiteral("Search the Help file."), this);
    chkShowAtStartup = new QCheckBox(QStringLiteral("&Show at Startup"), this);
    chkShowAtStartup->setChecked(true);
    chkShowAtStartup->setToolTip(QStringLiteral("Determines whether this dialog should be shown when the program starts"));

    connect(pnlProgram, &TIntroPanel::clicked, this, &QDialog::accept);
    connect(pnlIntroduction, &TIntroPanel::clicked, this, [] { ShowHelpTopic(HelpTopic::Introduction); });
    connect(pnlHelp, &TIntroPanel::clicked, this, [] { ShowHelpSearch(); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pnlProgram);
    layout->addWidget(pnlIntroduction);
    layout->addWidget(pnlHelp);
    layout->addWidget(chkShowAtStartup);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    for (TIntroPanel *panel : {pnlProgram, pnlIntroduction, pnlHelp})
        panel->setMinimumWidth(400);
    ApplyGeneralFont(this);
}

void TfrmIntro::done(int result)
{
    if (!chkShowAtStartup->isChecked())
        WriteSettingBool(QStringLiteral("Browser\\"), QStringLiteral("Show Intro"), false);
    QDialog::done(result);
}

void TfrmIntro::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        Q_EMIT pnlProgram->clicked();
        return;
    }
    QDialog::keyPressEvent(e); // Escape rejects, which closes the window
}
