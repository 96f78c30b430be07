#pragma once

#include <QString>

namespace corvane::desktop::shell {

// The user manual carried in the program, written to the temporary folder at every start.
inline const QString kHelpFileName = QStringLiteral("VitrelTmp.html");

// Writes the manual to tempDir + kHelpFileName and returns that path. Returns an empty text when
// the previous copy cannot be removed (held open elsewhere) or the file cannot be written; the
// caller tries again later.
QString writeHelpDocument(const QString &tempDir);

}  // namespace corvane::desktop::shell
