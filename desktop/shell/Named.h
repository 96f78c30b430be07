#pragma once

#include <QString>

namespace corvane::desktop {

// Gives a control the name the operator's manual and the tests know it by.
template <class W>
W *named(W *widget, const char *name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace corvane::desktop
