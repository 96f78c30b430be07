#pragma once

#include <QString>

class QWidget;

namespace corvane::ui {
class Prompter;
}

namespace corvane::desktop::review {

// The PDF file to write for a name chosen under the filter "PDF 文件 (*.pdf)": the name itself
// when it ends in ".pdf" (in any case), else the name with ".pdf" added.
QString completedPdfName(const QString &chosen);

// Asks for a PDF file to save under `caption`, proposing `proposed`, and completes the name.
// When the completed name is another existing file, which the file dialog did not ask about,
// asks "文件已经存在，是否覆盖原文件继续？". Empty when the operator declines either.
QString choosePdfFile(ui::Prompter &prompter, QWidget *parent, const QString &caption,
                      const QString &proposed);

}  // namespace corvane::desktop::review
