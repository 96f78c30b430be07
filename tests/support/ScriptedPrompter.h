#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "ui/Prompter.h"

namespace corvane::test {

// A prompter for tests: answers questions and file dialogs from a queue, records every text
// shown, and fails the running test on a dialog nobody scripted.
class ScriptedPrompter final : public ui::Prompter {
public:
    enum class Kind {
        Information,
        Warning,
        Error,
        Question,
        OpenFile,
        SaveFile,
        Directory,
        Choice,
        TextInput,
        PrintDialog,
        PageSetup,
        Preview
    };
    // Stands for the operator in a print or page setup dialog: changes the printer as the
    // dialog would inside exec() and returns whether OK was pressed.
    using PrinterChoice = std::function<bool(QPrinter &printer)>;

    // Stands for the operator in a print preview: looks at (or works in) the open preview, which
    // closes when it returns.
    using PreviewLook = std::function<void(QDialog &preview)>;

    struct Shown {
        Kind kind;
        QString text;
    };

    ~ScriptedPrompter() override;

    // Queues the answer of the next question.
    void answerQuestion(bool yes);
    // Queues the result of the next file or folder dialog ("" = cancelled).
    void answerFile(const QString &path);
    // Queues the index chosen in the next list of items (-1 = cancelled).
    // The same queue answers button questions (chooseButton) with the button's index.
    void answerChoice(int index) { m_choiceAnswers.append(index); }
    // Queues the text typed into the next text input (nothing = cancelled).
    void answerText(std::optional<QString> text) { m_textAnswers.append(text); }
    // The items of the last list shown, or the buttons of the last button question.
    const QStringList &lastChoices() const { return m_lastChoices; }
    // Queues the operator's part in the next print dialog; `range` is what OK returns.
    void answerPrint(PrinterChoice choice, std::optional<PageRange> range);
    // Queues the operator's part in the next page setup dialog.
    void answerPageSetup(PrinterChoice choice);
    // Queues the operator's part in the next print preview (nothing: closed at once).
    void answerPreview(PreviewLook look) { m_previewAnswers.append(std::move(look)); }
    // The page count the last print dialog offered.
    int offeredPages() const { return m_offeredPages; }
    // Messages are allowed unless expectNoMessages() was called.
    void expectNoMessages() { m_messagesAllowed = false; }
    // Runs while each later message is on the screen (to see what the program shows behind it).
    void whileMessageShown(std::function<void(const QString &text)> look) {
        m_whileShown = std::move(look);
    }

    const QList<Shown> &shown() const { return m_shown; }
    QStringList texts() const;
    QString lastText() const { return m_shown.isEmpty() ? QString() : m_shown.back().text; }
    void clear() { m_shown.clear(); }

    void information(QWidget *parent, const QString &text, const QString &title = {}) override;
    void warning(QWidget *parent, const QString &text, const QString &title = {}) override;
    void error(QWidget *parent, const QString &text, const QString &title = {}) override;
    bool question(QWidget *parent, const QString &text, const QString &title = {}) override;
    QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
                         const QString &filter) override;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                         const QString &filter) override;
    QString existingDirectory(QWidget *parent, const QString &caption, const QString &dir) override;
    int chooseItem(QWidget *parent, const QString &title, const QString &label,
                   const QStringList &items) override;
    int chooseButton(QWidget *parent, const QString &text, const QStringList &buttons,
                     int escapeIndex, const QString &title = {}) override;
    std::optional<QString> textInput(QWidget *parent, const QString &title, const QString &label,
                                     bool secret) override;
    std::optional<PageRange> printDialog(QWidget *parent, QPrinter &printer,
                                         int pageCount) override;
    bool pageSetupDialog(QWidget *parent, QPrinter &printer) override;
    void showPreview(QWidget *parent, QDialog &preview) override;
    QString saveFileNameOfType(QWidget *parent, const QString &caption, const QString &proposed,
                               const QStringList &filters, int &filterIndex) override;
    bool openWithDefaultApplication(const QString &path) override;

    // Queues the file type chosen in the next typed save dialog (its path comes from
    // answerFile); without one the proposed type stays.
    void answerFileType(int filterIndex) { m_typeAnswers.append(filterIndex); }
    // What the last typed save dialog offered and proposed.
    const QStringList &lastFilters() const { return m_lastFilters; }
    const QString &lastProposed() const { return m_lastProposed; }
    // Files handed to the desktop's default application (never really opened in tests).
    const QStringList &openedFiles() const { return m_opened; }

private:
    struct PrintAnswer {
        PrinterChoice choice;
        std::optional<PageRange> range;
    };

    void message(Kind kind, const QString &text);
    QString nextFile(Kind kind, const QString &caption);

    QList<Shown> m_shown;
    QList<bool> m_questionAnswers;
    QStringList m_fileAnswers;
    QList<int> m_choiceAnswers;
    QList<std::optional<QString>> m_textAnswers;
    QStringList m_lastChoices;
    QList<PrintAnswer> m_printAnswers;
    QList<PrinterChoice> m_pageSetupAnswers;
    QList<PreviewLook> m_previewAnswers;
    int m_offeredPages = 0;
    QList<int> m_typeAnswers;
    QStringList m_lastFilters;
    QString m_lastProposed;
    QStringList m_opened;
    bool m_messagesAllowed = true;
    std::function<void(const QString &)> m_whileShown;
};

}  // namespace corvane::test
