#pragma once

#include "base/Exceptions.h"

#include <QString>

#include <functional>

// What a call throws, as "EClass: message", or "<no error>": one string a
// test can compare, so that the class and the text are both checked.
inline QString ErrorOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const Exception &e) {
        return QString::fromLatin1(e.ClassName()) + QStringLiteral(": ") + e.Message();
    }
    return QStringLiteral("<no error>");
}
