/*
 * Prepares a program start. It finds the executable's, temporary and data folders, each ending in
 * "/", sets the interface font and opens the database. openProgramDatabase reads Corvane.ini in
 * the given folder, resolves the database location, creates a missing file database and opens it.
 * Every failure comes back as text in the result instead of a connection.
 */
#include "desktop/shell/ProgramStart.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>

#include "store/Database.h"
#include "store/Location.h"
#include "store/ProgramDir.h"
#include "store/Settings.h"

namespace corvane::desktop::shell {

namespace {

QString withSlash(QString dir) {
    // Appending only when the slash is missing keeps "/tmp/" as "/tmp/".
    if (!dir.endsWith(QLatin1Char('/'))) {
        dir += QLatin1Char('/');
    }
    return dir;
}

}  // namespace

QString programDirectory() {
    return withSlash(QCoreApplication::applicationDirPath());
}

QString temporaryDirectory() {
    return withSlash(QDir::tempPath());
}

StartFolder dataDirectory(const QString &dirOption, const QString &programDir) {
    const std::string program = programDir.toStdString();
    auto folder = store::FindDataFolder(dirOption.toStdString(), program);
    // With no folder found, the program directory becomes the path and the reason goes into error.
    if (!folder) {
        return {programDir, QString::fromStdString(folder.error())};
    }
    const QString path = QString::fromStdString(folder->path);
    // A folder that was found but could not be prepared is still returned by its path, with the
    // error beside it.
    if (Status st = store::PrepareDataFolder(folder->path, store::SettingsTemplate(program)); !st) {
        return {path, QString::fromStdString(st.error())};
    }
    return {path, {}};
}

void applyInterfaceFont() {
    QFont font = QApplication::font();
    font.setFamilies({QString::fromUtf8(kInterfaceFontFamily)});
    QApplication::setFont(font);
}

OpenedDatabase openProgramDatabase(const QString &programDir) {
    OpenedDatabase out;
    auto settings = store::LoadSettings(
        (programDir + QString::fromUtf8(store::kSettingsFileName)).toStdString());
    if (!settings) {
        out.error = QString::fromStdString(settings.error());
        return out;
    }
    // Corvane.ini [database] url names a server database (made with vitrel-db create); without
    // it, Data.mdb of the folder.
    auto location = store::DatabaseLocation(programDir.toStdString());
    if (!location) {
        out.error = QString::fromStdString(location.error());
        return out;
    }
    const std::string path = *location;
    // Only a local file location that does not exist yet is created first; a server location goes
    // straight to opening.
    if (!store::IsServerLocation(path) && !QFileInfo::exists(QString::fromStdString(path))) {
        if (Status st = store::CreateDatabase(path, settings->databasePassword); !st) {
            out.error = QString::fromStdString(st.error());
            return out;
        }
    }
    auto conn = store::OpenDatabase(path, settings->databasePassword);
    if (!conn) {
        out.error = QString::fromStdString(conn.error());
        return out;
    }
    out.connection = std::move(*conn);
    out.room = settings->room;
    return out;
}

}  // namespace corvane::desktop::shell
