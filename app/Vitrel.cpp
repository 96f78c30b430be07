// Vitrel: the desktop program of the interview score tally.
#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>
#include <QTranslator>
#include <cstdio>
#include <cstring>

#include "desktop/shell/AppState.h"
#include "desktop/shell/MainWindow.h"
#include "desktop/shell/ProgramStart.h"
#include "sheet/FontSubstitutions.h"
#include "store/Audit.h"
#include "ui/MessageBoxPrompter.h"

namespace {

// The same text as the manual page Vitrel(1).
constexpr const char *kHelp =
    "用法：Vitrel [--dir 文件夹] [Qt 选项]\n"
    "\n"
    "面试评分统分程序（Corvane 面试评分）的操作员界面。\n"
    "\n"
    "选项：\n"
    "  --dir 文件夹   数据文件夹（Data.mdb、Corvane.ini、Grid.ini、备份数据 所在的文件夹）\n"
    "  --help         显示本说明\n"
    "\n"
    "数据文件夹依次取：--dir；环境变量 CORVANE_DATA_DIR；程序文件夹（其中有 Corvane.ini\n"
    "且可写时）；$XDG_DATA_HOME/Corvane（默认 ~/.local/share/Corvane）。文件夹中没有\n"
    "Corvane.ini 时由设置模板建立，新数据库使用新的随机数据库密码。窗口状态栏显示\n"
    "正在使用的数据文件夹。Qt 的标准选项（如 -platform offscreen）同样适用。\n";

// --dir FOLDER, or "" when not given; `bad` is set by anything else (Qt has taken its own).
QString dirOption(const QStringList &args, bool &bad) {
    QString dir;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--dir") && i + 1 < args.size()) {
            dir = args[++i];
        } else {
            bad = true;
        }
    }
    return dir;
}

}  // namespace

int main(int argc, char **argv) {
    // --help needs no display: answered before Qt connects to one.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
    }
    // The desktop's own file dialogs run inside this process and read the files they list (to
    // guess their type); closing those descriptors would drop the program's locks on Data.mdb.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    // Score changes of this program not made by a named page or import are recorded as these.
    corvane::store::SetDefaultAuditSource("桌面");
    bool bad = false;
    const QString dir = dirOption(QApplication::arguments(), bad);
    if (bad) {
        std::fputs(kHelp, stderr);
        return 2;
    }
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    corvane::sheet::registerFontSubstitutions();
    corvane::desktop::shell::applyInterfaceFont();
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
    // Data.mdb, Corvane.ini, Grid.ini and 备份数据/ live in the data folder: the program
    // directory itself when it is a writable one holding Corvane.ini.
    const auto data =
        corvane::desktop::shell::dataDirectory(dir, corvane::desktop::shell::programDirectory());
    corvane::desktop::shell::AppState state(prompter, data.path,
                                            corvane::desktop::shell::temporaryDirectory());
    // A database that cannot be opened does not stop the start: the window opens and reports it.
    if (data.error.isEmpty()) {
        auto opened = corvane::desktop::shell::openProgramDatabase(data.path);
        state.setConnection(std::move(opened.connection));
        state.setRoom(opened.room);
        state.setConnectionError(opened.error);
    } else {
        state.setConnectionError(data.error);
    }

    corvane::desktop::shell::MainWindow window(state,
                                               corvane::desktop::shell::defaultPageFactories());
    window.show();
    return QApplication::exec();
}
