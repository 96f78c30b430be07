#pragma once

#include <QString>
#include <memory>
#include <string>

#include "store/Connection.h"

namespace corvane::desktop::shell {

// The folder of the executable and the system's temporary folder, each ending in "/".
QString programDirectory();
QString temporaryDirectory();

struct StartFolder {
    QString path;   // ends in "/"; the program directory when no data folder could be had
    QString error;  // why not
};
// The data folder of this start (--dir, $CORVANE_DATA_DIR, a writable program directory holding
// Corvane.ini, or the user's data folder), made ready with a Corvane.ini from the installed
// template when it has none.
StartFolder dataDirectory(const QString &dirOption, const QString &programDir);

// The CJK sans face every label, button and menu of the program is drawn in, whatever the
// locale: without it a plain C.UTF-8 locale lets fontconfig pick a calligraphic face for Chinese.
inline const char *const kInterfaceFontFamily = "Noto Sans CJK SC";
// Makes it the application's font, keeping the platform's size. The sheets' fonts are their own.
void applyInterfaceFont();

struct OpenedDatabase {
    std::unique_ptr<store::Connection> connection;  // null when the database could not be opened
    QString error;                                  // why not
    std::string room;                               // Corvane.ini [centre] room
};

// Opens Data.mdb of the program directory with the password of Corvane.ini, making a fresh,
// empty database first when the folder has none.
OpenedDatabase openProgramDatabase(const QString &programDir);

}  // namespace corvane::desktop::shell
