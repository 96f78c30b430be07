#include "ui/MessageBoxPrompter.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QUrl>

namespace corvane::ui {

namespace {

QString titleOr(const QString &title, const QString &fallback) {
    return title.isEmpty() ? fallback : title;
}

}  // namespace

void MessageBoxPrompter::information(QWidget *parent, const QString &text, const QString &title) {
    QMessageBox::information(parent, titleOr(title, QStringLiteral("提示")), text);
}

void MessageBoxPrompter::warning(QWidget *parent, const QString &text, const QString &title) {
    QMessageBox::warning(parent, titleOr(title, QStringLiteral("提示")), text);
}

void MessageBoxPrompter::error(QWidget *parent, const QString &text, const QString &title) {
    QMessageBox::critical(parent, titleOr(title, QStringLiteral("错误")), text);
}

bool MessageBoxPrompter::question(QWidget *parent, const QString &text, const QString &title) {
    return QMessageBox::question(parent, titleOr(title, QStringLiteral("提示")), text,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

QString MessageBoxPrompter::openFileName(QWidget *parent, const QString &caption,
                                         const QString &dir, const QString &filter) {
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString MessageBoxPrompter::saveFileName(QWidget *parent, const QString &caption,
                                         const QString &dir, const QString &filter) {
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString MessageBoxPrompter::existingDirectory(QWidget *parent, const QString &caption,
                                              const QString &dir) {
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

std::optional<QString> MessageBoxPrompter::textInput(QWidget *parent, const QString &title,
                                                     const QString &label, bool secret) {
    bool ok = false;
    const QString text = QInputDialog::getText(
        parent, title, label, secret ? QLineEdit::Password : QLineEdit::Normal, {}, &ok);
    return ok ? std::optional<QString>(text) : std::nullopt;
}

int MessageBoxPrompter::chooseItem(QWidget *parent, const QString &title, const QString &label,
                                   const QStringList &items) {
    bool ok = false;
    const QString chosen = QInputDialog::getItem(parent, title, label, items, 0, false, &ok);
    return ok ? static_cast<int>(items.indexOf(chosen)) : -1;
}

std::optional<Prompter::PageRange> MessageBoxPrompter::printDialog(QWidget *parent,
                                                                   QPrinter &printer,
                                                                   int pageCount) {
    QPrintDialog dialog(&printer, parent);
    dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintToFile |
                      QAbstractPrintDialog::PrintShowPageSize);
    dialog.setMinMax(1, pageCount);
    dialog.setFromTo(1, pageCount);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    if (dialog.printRange() == QAbstractPrintDialog::PageRange) {
        return PageRange{dialog.fromPage(), dialog.toPage()};
    }
    return PageRange{1, pageCount};
}

bool MessageBoxPrompter::pageSetupDialog(QWidget *parent, QPrinter &printer) {
    QPageSetupDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

QString MessageBoxPrompter::saveFileNameOfType(QWidget *parent, const QString &caption,
                                               const QString &proposed, const QStringList &filters,
                                               int &filterIndex) {
    QString selected = filters.value(filterIndex);
    const QString path =
        QFileDialog::getSaveFileName(parent, caption, proposed, filters.join(";;"), &selected);
    if (!path.isEmpty() && filters.contains(selected))
        filterIndex = static_cast<int>(filters.indexOf(selected));
    return path;
}

bool MessageBoxPrompter::openWithDefaultApplication(const QString &path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace corvane::ui
