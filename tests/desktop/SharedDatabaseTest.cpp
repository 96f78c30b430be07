// Vitrel beside the other programs on Data.mdb: its file dialogs (Qt's own kind, listing the
// program directory), printing a sheet to PDF there, exports and imports never open the
// database's files outside the engine, so the program keeps its locks on Data.mdb and its -shm.
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "exchange/Backups.h"
#include "exchange/RosterSheets.h"
#include "gridkit/GridExport.h"
#include "sheet/ApplicationPrinter.h"
#include "sheet/PrintSheet.h"
#include "sheet/SheetPreviewWindow.h"
#include "tests/desktop/DesktopFixture.h"
#include "tests/support/ProcLocks.h"
#include "ui/MessageBoxPrompter.h"

namespace corvane::test {
namespace {

// Answers the modal dialogs of the real prompter as they come: a file dialog is left to list
// its folder for a while, its names noted, then cancelled (or given a typed name); a print dialog
// first opens its file browser, then prints; a message box is confirmed.
class ModalDriver final : public QObject {
public:
    ModalDriver() {
        m_timer.setInterval(100);
        connect(&m_timer, &QTimer::timeout, this, &ModalDriver::tick);
        m_timer.start();
    }
    QString typeName;               // typed into the next file dialog and accepted, once
    bool browseBeforePrint = true;  // in the print dialog, open the file browser first
    QStringList listed;             // names the file dialogs showed
    QStringList messages;           // texts of the message boxes
    int fileDialogs = 0;

private:
    void tick() {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal != m_current) {
            m_current = modal;
            m_ticks = 0;
        }
        if (!modal || ++m_ticks < 6) {
            return;  // a file dialog lists its folder on a thread of its own
        }
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            messages << box->text();
            QAbstractButton *yes = box->button(QMessageBox::Yes);
            yes ? yes->click() : box->accept();
        } else if (auto *files = qobject_cast<QFileDialog *>(modal)) {
            ++fileDialogs;
            if (auto *view = files->findChild<QAbstractItemView *>(QStringLiteral("listView"))) {
                const QModelIndex root = view->rootIndex();
                for (int r = 0; r < view->model()->rowCount(root); ++r) {
                    listed << view->model()->index(r, 0, root).data().toString();
                }
            }
            if (!typeName.isEmpty()) {
                files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(typeName);
                typeName.clear();
                QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
            } else {
                files->reject();
            }
        } else if (auto *print = qobject_cast<QPrintDialog *>(modal)) {
            if (browseBeforePrint) {
                browseBeforePrint = false;
                auto *browse = print->findChild<QToolButton *>(QStringLiteral("fileBrowser"));
                ASSERT_NE(browse, nullptr);
                QMetaObject::invokeMethod(browse, "click", Qt::QueuedConnection);
            } else {
                print->accept();
            }
        }
        m_ticks = 0;
    }

    QTimer m_timer;
    QWidget *m_current = nullptr;
    int m_ticks = 0;
};

class VitrelLocks : public DesktopFixture {
protected:
    void SetUp() override {
        DesktopFixture::SetUp();
        storeInterview("20240619090000", "面试", 60, 40, "是");
        programDir = QString::fromStdString(dir.path().string()) + QLatin1Char('/');
        database = dir.file(store::kDatabaseFileName);
        std::ofstream(dir.file("名单.xlsx")) << "x";  // a file the dialogs should list
        ASSERT_TRUE(HoldsDatabaseLocks(::getpid(), database));
    }

    void expectLocks(const char *after) {
        EXPECT_TRUE(HoldsDatabaseLocks(::getpid(), database)) << "after " << after;
        // and the connection still works
        exec("UPDATE 面试名称 SET 笔试比 = 笔试比");
    }

    QString programDir;
    std::string database;
    ui::MessageBoxPrompter real;
};

TEST_F(VitrelLocks, FileDialogsListTheProgramFolderWithoutReadingOrShowingTheDatabase) {
    ModalDriver driver;
    EXPECT_TRUE(real.openFileName(nullptr, QStringLiteral("导入数据"), programDir,
                                  QStringLiteral("所有文件(*)"))
                    .isEmpty());
    expectLocks("the open dialog");
    EXPECT_TRUE(real.saveFileName(nullptr, QStringLiteral("导出数据"), programDir,
                                  QStringLiteral("所有文件(*)"))
                    .isEmpty());
    expectLocks("the save dialog");
    int type = 0;
    EXPECT_TRUE(real.saveFileNameOfType(nullptr, QStringLiteral("导出"), programDir + "成绩",
                                        {QStringLiteral("所有文件 (*)")}, type)
                    .isEmpty());
    expectLocks("the save dialog with types");
    EXPECT_TRUE(real.existingDirectory(nullptr, QStringLiteral("文件夹"), programDir).isEmpty());
    expectLocks("the folder dialog");
    EXPECT_GE(driver.fileDialogs, 4);
    EXPECT_TRUE(driver.listed.contains(QStringLiteral("名单.xlsx")))
        << driver.listed.join(" ").toStdString();
    for (const QString &name : driver.listed) {
        EXPECT_FALSE(name.startsWith(QStringLiteral("Data.mdb"))) << name.toStdString();
    }

    // A database file typed in is refused with the reason; the dialog comes back and is
    // cancelled.
    driver.typeName = QStringLiteral("Data.mdb");
    EXPECT_TRUE(real.saveFileName(nullptr, QStringLiteral("导出数据"), programDir,
                                  QStringLiteral("所有文件(*)"))
                    .isEmpty());
    EXPECT_TRUE(driver.messages.join(" ").contains(QStringLiteral("不能选择数据库文件")))
        << driver.messages.join(" ").toStdString();
    expectLocks("a typed database name");
}

TEST_F(VitrelLocks, PrintingToPdfExportingAndImportingInTheProgramFolder) {
    // A sheet printed through the print dialog, whose file browser is opened first.
    sheet::ApplicationPrinter printer;
    sheet::PrintSheet sheet{printer};
    sheet.setColCount(4);
    sheet.setRowCount(4);
    printer.printer().setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = programDir + QStringLiteral("统分表.pdf");
    printer.printer().setOutputFileName(pdf);
    {
        ModalDriver driver;
        sheet::SheetPreviewWindow preview(sheet, real);
        preview.print();
        EXPECT_GE(driver.fileDialogs, 1);
    }
    EXPECT_TRUE(std::filesystem::exists(pdf.toStdString()));
    expectLocks("printing a sheet to PDF");

    gridkit::ExportTable table;
    table.columns = {{"姓名", false, ""}, {"总成绩", true, "0.00"}};
    table.rows = {{"张三", "86.50"}, {"李四", "80.00"}};
    for (auto format : {gridkit::ExportFormat::Spreadsheet, gridkit::ExportFormat::WebPage,
                        gridkit::ExportFormat::Text, gridkit::ExportFormat::Csv,
                        gridkit::ExportFormat::RichText}) {
        const std::string path = gridkit::CompleteExportName(dir.file("成绩"), format);
        ASSERT_TRUE(gridkit::WriteExport(table, format, path).ok());
        expectLocks(path.c_str());
    }

    const std::string sheetPath = dir.file("考生模板.xlsx");
    ASSERT_TRUE(exchange::WriteCandidateTemplate(*conn, "20240619090000", sheetPath).ok());
    expectLocks("writing the candidate template");
    auto backup = exchange::BackupBeforeImport(*conn, programDir.toStdString());
    ASSERT_TRUE(backup.ok()) << backup.error();
    expectLocks("the backup before an import");
    auto rows = exchange::ReadSpreadsheet(sheetPath);
    ASSERT_TRUE(rows.ok()) << rows.error();
    expectLocks("reading the spreadsheet");
    auto imported = exchange::ImportCandidates(*conn, "20240619090000", 60, 40, *rows);
    ASSERT_TRUE(imported.ok()) << imported.error();
    expectLocks("importing the candidates");
}

}  // namespace
}  // namespace corvane::test
