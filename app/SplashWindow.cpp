#include "app/SplashWindow.h"

#include "base/Version.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace {
TfrmSplash *g_splash = nullptr;
}

TfrmSplash::TfrmSplash(QWidget *windowToEnable, int delayMs)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_window(windowToEnable)
{
    setObjectName(QStringLiteral("frmSplash"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(480, 300);
    lblVersion = new QLabel(QString::fromLatin1(kGlimoraVersionText), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setStyleSheet(QStringLiteral("color: white; font-size: 11pt;"));
    lblVersion->setGeometry(32, 170, 300, 24);
    lblNotice = new QLabel(QStringLiteral("Loading your pictures…"), this);
    lblNotice->setObjectName(QStringLiteral("lblNotice"));
    lblNotice->setStyleSheet(QStringLiteral("color: rgba(255,255,255,190); font-size: 9pt;"));
    lblNotice->setGeometry(32, 260, 420, 20);
    if (QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    g_splash = this;
    QTimer::singleShot(delayMs, this, [this] {
        if (m_window)
            m_window->setEnabled(true);
        close();
    });
}

TfrmSplash::~TfrmSplash()
{
    if (g_splash == this)
        g_splash = nullptr;
}

TfrmSplash *TfrmSplash::Current() { return g_splash; }

void TfrmSplash::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, width(), height());
    g.setColorAt(0, QColor(0x1d, 0x2b, 0x4f));
    g.setColorAt(1, QColor(0x3b, 0x6e, 0x8f));
    p.fillRect(rect(), g);
    // A stack of three picture frames as the program's mark.
    for (int i = 0; i < 3; ++i) {
        const QRect r(310 + i * 22, 60 + i * 18, 110, 80);
        p.setPen(QPen(QColor(255, 255, 255, 220), 3));
        p.setBrush(QColor(255, 255, 255, 40 + i * 30));
        p.drawRoundedRect(r, 6, 6);
    }
    QFont title = font();
    title.setPointSize(34);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(30, 100, 300, 70), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(kGlimoraProgramName));
    p.setPen(QPen(QColor(255, 255, 255, 120), 1));
    p.drawLine(32, 240, width() - 32, 240);
}
