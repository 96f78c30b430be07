/*
 * Stands in for the program's prompter in tests: each dialog kind takes its answer from a queue
 * filled beforehand by an answer method, first in first out, and each dialog or message shown is
 * recorded with its text, caption or label. A dialog with nothing queued fails the test and
 * returns an empty or negative answer, and the destructor fails the test when answers of six kinds
 * were left unused, so a script must match the dialogs in number and order.
 */
#include "tests/support/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <QDialog>

namespace corvane::test {

ScriptedPrompter::~ScriptedPrompter() {
    EXPECT_TRUE(m_questionAnswers.isEmpty()) << "scripted answers to questions were not used";
    EXPECT_TRUE(m_fileAnswers.isEmpty()) << "scripted file dialog answers were not used";
    EXPECT_TRUE(m_textAnswers.isEmpty()) << "scripted text inputs were not used";
    EXPECT_TRUE(m_printAnswers.isEmpty()) << "scripted print dialog answers were not used";
    EXPECT_TRUE(m_pageSetupAnswers.isEmpty()) << "scripted page setup answers were not used";
    EXPECT_TRUE(m_previewAnswers.isEmpty()) << "scripted print previews were not shown";
}

void ScriptedPrompter::answerQuestion(bool yes) {
    m_questionAnswers.append(yes);
}

void ScriptedPrompter::answerFile(const QString &path) {
    m_fileAnswers.append(path);
}

void ScriptedPrompter::answerPrint(PrinterChoice choice, std::optional<PageRange> range) {
    m_printAnswers.append({std::move(choice), range});
}

void ScriptedPrompter::answerPageSetup(PrinterChoice choice) {
    m_pageSetupAnswers.append(std::move(choice));
}

QStringList ScriptedPrompter::texts() const {
    QStringList out;
    // Lists the text of every recorded entry in order, captions and labels included, with empty
    // text for print and page setup dialogs.
    for (const Shown &s : m_shown) {
        out.append(s.text);
    }
    return out;
}

void ScriptedPrompter::message(Kind kind, const QString &text) {
    // Recorded before the check, so texts() still shows a message the test did not allow.
    m_shown.append({kind, text});
    if (!m_messagesAllowed) {
        ADD_FAILURE() << "unexpected message: " << text.toStdString();
    }
    // The hook runs after the message is recorded, letting a test act at the moment it is shown.
    if (m_whileShown) {
        m_whileShown(text);
    }
}

void ScriptedPrompter::information(QWidget *, const QString &text, const QString &) {
    message(Kind::Information, text);
}

void ScriptedPrompter::warning(QWidget *, const QString &text, const QString &) {
    message(Kind::Warning, text);
}

void ScriptedPrompter::error(QWidget *, const QString &text, const QString &) {
    message(Kind::Error, text);
}

bool ScriptedPrompter::question(QWidget *, const QString &text, const QString &) {
    m_shown.append({Kind::Question, text});
    // With no scripted answer, the question is answered No.
    if (m_questionAnswers.isEmpty()) {
        ADD_FAILURE() << "unexpected question: " << text.toStdString();
        return false;
    }
    return m_questionAnswers.takeFirst();
}

QString ScriptedPrompter::nextFile(Kind kind, const QString &caption) {
    m_shown.append({kind, caption});
    // Returns an empty name when nothing is queued.
    if (m_fileAnswers.isEmpty()) {
        ADD_FAILURE() << "unexpected file dialog: " << caption.toStdString();
        return {};
    }
    return m_fileAnswers.takeFirst();
}

QString ScriptedPrompter::openFileName(QWidget *, const QString &caption, const QString &,
                                       const QString &) {
    return nextFile(Kind::OpenFile, caption);
}

QString ScriptedPrompter::saveFileName(QWidget *, const QString &caption, const QString &,
                                       const QString &) {
    return nextFile(Kind::SaveFile, caption);
}

QString ScriptedPrompter::existingDirectory(QWidget *, const QString &caption, const QString &) {
    return nextFile(Kind::Directory, caption);
}

std::optional<QString> ScriptedPrompter::textInput(QWidget *, const QString &, const QString &label,
                                                   bool) {
    m_shown.append({Kind::TextInput, label});
    if (m_textAnswers.isEmpty()) {
        ADD_FAILURE() << "unexpected text input: " << label.toStdString();
        return std::nullopt;
    }
    return m_textAnswers.takeFirst();
}

int ScriptedPrompter::chooseItem(QWidget *, const QString &, const QString &label,
                                 const QStringList &items) {
    m_shown.append({Kind::Choice, label});
    m_lastChoices = items;
    if (m_choiceAnswers.isEmpty()) {
        ADD_FAILURE() << "unexpected choice: " << label.toStdString();
        // -1 means no item was chosen.
        return -1;
    }
    return m_choiceAnswers.takeFirst();
}

int ScriptedPrompter::chooseButton(QWidget *, const QString &text, const QStringList &buttons,
                                   int escapeIndex, const QString &) {
    m_shown.append({Kind::Choice, text});
    m_lastChoices = buttons;
    if (m_choiceAnswers.isEmpty()) {
        ADD_FAILURE() << "unexpected question: " << text.toStdString();
        // Returns the escape index, so the code under test takes its escape path.
        return escapeIndex;
    }
    return m_choiceAnswers.takeFirst();
}

std::optional<ui::Prompter::PageRange> ScriptedPrompter::printDialog(QWidget *, QPrinter &printer,
                                                                     int pageCount) {
    m_shown.append({Kind::PrintDialog, QString()});
    m_offeredPages = pageCount;
    if (m_printAnswers.isEmpty()) {
        ADD_FAILURE() << "unexpected print dialog";
        return std::nullopt;
    }
    const PrintAnswer answer = m_printAnswers.takeFirst();
    // An empty choice leaves the printer as it is; a choice that returns false cancels the dialog,
    // giving no range.
    if (answer.choice && !answer.choice(printer)) {
        return std::nullopt;
    }
    return answer.range;
}

void ScriptedPrompter::showPreview(QWidget *, QDialog &preview) {
    m_shown.append({Kind::Preview, preview.windowTitle()});
    if (m_previewAnswers.isEmpty()) {
        ADD_FAILURE() << "unexpected print preview";
        return;
    }
    const PreviewLook look = m_previewAnswers.takeFirst();
    // Shown as the real prompter would (without its event loop), then closed as the operator would.
    preview.show();
    if (look) {
        look(preview);
    }
    preview.close();
}

bool ScriptedPrompter::pageSetupDialog(QWidget *, QPrinter &printer) {
    m_shown.append({Kind::PageSetup, QString()});
    if (m_pageSetupAnswers.isEmpty()) {
        ADD_FAILURE() << "unexpected page setup dialog";
        return false;
    }
    const PrinterChoice choice = m_pageSetupAnswers.takeFirst();
    // An empty choice counts as cancelling.
    return choice ? choice(printer) : false;
}

QString ScriptedPrompter::saveFileNameOfType(QWidget *, const QString &caption,
                                             const QString &proposed, const QStringList &filters,
                                             int &filterIndex) {
    // The filters and proposed name are recorded even when no file answer is queued.
    m_lastFilters = filters;
    m_lastProposed = proposed;
    const QString path = nextFile(Kind::SaveFile, caption);
    // With no type answer queued, filterIndex keeps the caller's value.
    if (!m_typeAnswers.isEmpty())
        filterIndex = m_typeAnswers.takeFirst();
    return path;
}

bool ScriptedPrompter::openWithDefaultApplication(const QString &path) {
    // Records the path and reports success without starting any application.
    m_opened.append(path);
    return true;
}

}  // namespace corvane::test
