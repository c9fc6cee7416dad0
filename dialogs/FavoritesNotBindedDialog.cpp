#include "dialogs/FavoritesNotBindedDialog.h"

#include "dialogs/DialogButtons.h"
#include "services/Help.h"
#include "widgets/BrowserIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfrmFavoritesNotBinded::TfrmFavoritesNotBinded(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmFavoritesNotBinded"));
    setWindowTitle(QStringLiteral("Favorites Buttons"));
    auto *picture = new QLabel(this);
    picture->setPixmap(BrowserIcon(TBrowserGlyph::Favorite).pixmap(32, 32));
    picture->setAlignment(Qt::AlignTop);
    auto *line1 = new QLabel(QStringLiteral("There is no directory assigned to this button."), this);
    line1->setObjectName(QStringLiteral("lblLine1"));
    auto *line2 = new QLabel(
        QStringLiteral("You can assign a favorite directory by pressing the down arrow on the right side of this button."), this);
    line2->setObjectName(QStringLiteral("lblLine2"));
    line2->setWordWrap(true);
    btnMoreInfo = DialogButton(this, QStringLiteral("More Information on Favorite Buttons"), QStringLiteral("btnMoreInfo"), false);
    btnOK = DialogButton(this, QStringLiteral("OK"), QStringLiteral("btnOK"), true);
    connect(btnMoreInfo, &QPushButton::clicked, this, [] { ShowHelpTopic(HelpTopic::FavoriteButtons); });
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

    auto *texts = new QVBoxLayout;
    texts->addWidget(line1);
    texts->addWidget(line2);
    texts->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(picture);
    top->addLayout(texts, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnMoreInfo);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
    setFixedWidth(430);
}
