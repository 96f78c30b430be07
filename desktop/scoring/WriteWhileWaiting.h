#pragma once

#include <functional>

#include "store/Connection.h"
#include "store/Result.h"

namespace corvane::desktop::scoring {

// Runs a database write on a worker thread with a connection of its own to the file of `main`,
// while this (the user-interface) thread keeps painting, ticking the countdown and refreshing
// the submission list. Another program may hold the write lock for up to the connection's
// ten-second wait; meanwhile the operator's input is held off under a wait cursor (mouse and
// keys are dropped, the window cannot be closed). Returns what `write` returned.
//
// `write` runs on the worker thread: it must touch nothing but the connection it is given and
// data it owns. `main` is used on this thread only, before the worker starts.
Status writeWhileWaiting(store::Connection &main,
                         const std::function<Status(store::Connection &)> &write);

}  // namespace corvane::desktop::scoring
