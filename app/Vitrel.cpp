// Vitrel: the desktop program of the interview score tally.
#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include "desktop/shell/AppState.h"
#include "desktop/shell/MainWindow.h"
#include "desktop/shell/ProgramStart.h"
#include "sheet/FontSubstitutions.h"
#include "ui/MessageBoxPrompter.h"

int main(int argc, char **argv) {
    // The desktop's own file dialogs run inside this process and read the files they list (to
    // guess their type); closing those descriptors would drop the program's locks on Data.mdb.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    corvane::sheet::registerFontSubstitutions();
    corvane::desktop::ApplyInterfaceFont();
    // Standard buttons in Chinese (确定/取消).
    QTranslator qtTranslator;
    if (qtTranslator.load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        qtTranslator.load(QStringLiteral("qtbase_zh_CN"),
                          QStringLiteral("/usr/share/qt6/translations"))) {
        QApplication::installTranslator(&qtTranslator);
    }
    // The window's own start-up names the application after the executable.
    QApplication::setApplicationName(
        QFileInfo(QApplication::applicationFilePath()).completeBaseName());

    corvane::ui::MessageBoxPrompter prompter;
    const QString programDir = corvane::desktop::ProgramDirectory();
    corvane::desktop::AppState state(prompter, programDir, corvane::desktop::TemporaryDirectory());
    // A database that cannot be opened does not stop the start: the window opens and reports it.
    auto opened = corvane::desktop::OpenProgramDatabase(programDir);
    state.setConnection(std::move(opened.connection));
    state.setConnectionError(opened.error);

    corvane::desktop::MainWindow window(state, corvane::desktop::DefaultPageFactories());
    window.show();
    return QApplication::exec();
}
