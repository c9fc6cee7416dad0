/*
 * Builds the black time panel of a CD player's bar: a fixed 128 by 41 panel with the track label
 * at the left and the time label at the right, kept apart by a stretch. Both labels come from the
 * same helper, so they share one bold 18-pixel monospace font and start in the dim style until the
 * owner restyles them through CdDisplayStyle.
 */
#include "widgets/CdBarParts.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

namespace {

QLabel *Display(QWidget *parent, const QString &name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    QFont f(QStringLiteral("Monospace"));
    f.setStyleHint(QFont::TypeWriter);
    f.setPixelSize(18);
    f.setBold(true);
    l->setFont(f);
    // Every display starts dim; the owner switches it to the bright style with
    // CdDisplayStyle(true) while a disc plays.
    l->setStyleSheet(CdDisplayStyle(false));
    return l;
}

} // namespace

QString CdDisplayStyle(bool on)
{
    return on ? QStringLiteral("color: #3cff5a; background: black;")
              : QStringLiteral("color: #1f5f2a; background: black;");
}

TCdTimePanel MakeCdTimePanel(QWidget *parent)
{
    TCdTimePanel p;
    p.panel = new QWidget(parent);
    p.panel->setObjectName(QStringLiteral("pnlCDTime"));
    p.panel->setFixedSize(128, 41);
    p.panel->setAutoFillBackground(true);
    // The selector names the panel by its object name, so child labels keep their own style
    // sheets.
    p.panel->setStyleSheet(QStringLiteral("#pnlCDTime { background: black; border: 1px inset gray; }"));
    auto *displays = new QHBoxLayout(p.panel);
    displays->setContentsMargins(6, 2, 6, 2);
    p.track = Display(p.panel, QStringLiteral("Track"), QStringLiteral("00"));
    p.time = Display(p.panel, QStringLiteral("TimeDisp"), QStringLiteral("00.00"));
    displays->addWidget(p.track);
    displays->addStretch();
    displays->addWidget(p.time);
    return p;
}
