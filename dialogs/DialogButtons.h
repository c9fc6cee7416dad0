#pragma once

#include <QPushButton>

// A dialog's push button with the object name tests and settings find it by;
// only the default button answers Enter.
inline QPushButton *DialogButton(QWidget *parent, const QString &caption, const QString &name, bool isDefault)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    if (isDefault)
        button->setDefault(true);
    else
        button->setAutoDefault(false);
    return button;
}
