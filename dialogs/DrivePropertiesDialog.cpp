#include "dialogs/DrivePropertiesDialog.h"
#include "dialogs/DialogButtons.h"

#include "base/Formatting.h"
#include "dialogs/DialogProvider.h"
#include "services/Help.h"
#include "stealth/DriveLifeCycle.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

TfrmProperties_Drives::TfrmProperties_Drives(int driveId, QWidget *parent) : QDialog(parent), m_driveId(driveId)
{
    setObjectName(QStringLiteral("frmProperties_Drives"));
    setWindowTitle(QStringLiteral("Properties"));

    pcProperties = new QTabWidget(this);
    pcProperties->setObjectName(QStringLiteral("pcProperties"));
    auto *general = new QWidget(pcProperties);
    general->setObjectName(QStringLiteral("tsGeneral"));
    pcProperties->addTab(general, QStringLiteral("General"));

    auto *picture = new QLabel(general);
    picture->setPixmap(QIcon::fromTheme(QStringLiteral("drive-harddisk-encrypted"),
                                        style()->standardIcon(QStyle::SP_DriveHDIcon))
                           .pixmap(32, 32));
    lblPath = new QLabel(general);
    lblPath->setObjectName(QStringLiteral("lblPath"));
    lblPath->setMinimumWidth(260);
    lblPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    btnChangePassword = new QPushButton(QStringLiteral("Change Password"), general);
    btnChangePassword->setObjectName(QStringLiteral("btnChangePassword"));
    btnChangePassword->setAutoDefault(false);
    connect(btnChangePassword, &QPushButton::clicked, this, [this] { ChangeDrivePassword(m_driveId); });

    auto *top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addWidget(lblPath, 1);
    auto *page = new QVBoxLayout(general);
    page->addLayout(top);
    page->addStretch(1);
    page->addWidget(btnChangePassword, 0, Qt::AlignLeft);

    btnOK = DialogButton(this, QStringLiteral("OK"), QStringLiteral("btnOK"), true);
    btnHelp = DialogButton(this, QStringLiteral("&Help"), QStringLiteral("btnHelp"), false);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpTopic(HelpTopic::Properties); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnHelp);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pcProperties, 1);
    layout->addLayout(buttons);
    resize(360, 220);
}

void TfrmProperties_Drives::SetPath(const QString &containerPath)
{
    m_path = containerPath;
    lblPath->setToolTip(containerPath);
    FitPath();
}

void TfrmProperties_Drives::FitPath()
{
    const QFontMetrics metrics(lblPath->font());
    lblPath->setText(FitPathToWidth(
        m_path, [&metrics](const QString &text) { return metrics.horizontalAdvance(text); }, lblPath->width()));
}

void TfrmProperties_Drives::showEvent(QShowEvent *event)
{
    ApplyGeneralFont(this);
    QDialog::showEvent(event);
    FitPath();
}

void TfrmProperties_Drives::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    FitPath();
}
