#include "browser/TrayIcon.h"

#include "widgets/BrowserIcons.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

TTrayIcon::TTrayIcon(QMenu *popTray, QObject *parent) : QObject(parent), m_icon(new QSystemTrayIcon(this)), m_menu(popTray)
{
    setObjectName(QStringLiteral("Tray"));
    m_icon->setIcon(BrowserIcon(TBrowserGlyph::App));
    m_icon->setContextMenu(m_menu);
    connect(m_menu, &QMenu::aboutToShow, this, &TTrayIcon::MenuOpening);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit Activated();
    });
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_icon->show();
}

TTrayIcon::~TTrayIcon() { m_icon->hide(); }

void TTrayIcon::SetHint(const QString &hint) { m_icon->setToolTip(hint); }

QString TTrayIcon::Hint() const { return m_icon->toolTip(); }

bool TTrayIcon::Shown() const { return m_icon->isVisible(); }

void TTrayIcon::MenuOpening()
{
    // "Restore" only while the boss key hides the program.
    if (QAction *restore = m_menu->findChild<QAction *>(QStringLiteral("popTray_Restore")))
        restore->setVisible(m_tag != 0);
}
