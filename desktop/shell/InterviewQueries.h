#pragma once

#include <QString>
#include <QStringList>

#include "store/Connection.h"
#include "store/Result.h"

namespace corvane::desktop::shell {

// Questions about the current interview that several pages ask of the database.

// The distinct, non-empty subjects of the interview (any category), ascending.
Result<QStringList> loadSubjects(store::Connection &conn, const QString &code);

// The number of structure items the interview has.
Result<int> countStructureItems(store::Connection &conn, const QString &code);

}  // namespace corvane::desktop::shell
