#pragma once

#include <QString>

namespace corvane::desktop::shell {

// Gives a control the name the operator's manual and the tests know it by.
template <class W>
W *named(W *widget, const char *name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Spin boxes take any number the operator types up to this bound, so that a number out of range
// reaches the check that refuses it with its message instead of being cut while it is typed.
inline constexpr int kTypedNumberLimit = 999999;

}  // namespace corvane::desktop::shell
