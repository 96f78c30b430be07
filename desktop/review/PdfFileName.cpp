/*
 * Completes a chosen save name with ".pdf" and asks before overwriting only when that completion
 * points at another existing file.
 */
#include "desktop/review/PdfFileName.h"

#include <QFileInfo>

#include "ui/Prompter.h"

namespace corvane::desktop::review {

// An empty name from a cancelled dialog passes through; "a.PDF" is kept, "a" becomes "a.pdf", and
// "a.pdf.bak" becomes "a.pdf.bak.pdf", since only the last suffix counts.
QString completedPdfName(const QString &chosen) {
    if (chosen.isEmpty() ||
        QFileInfo(chosen).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0)
        return chosen;
    return chosen + QStringLiteral(".pdf");
}

QString choosePdfFile(ui::Prompter &prompter, QWidget *parent, const QString &caption,
                      const QString &proposed) {
    const QString chosen =
        prompter.saveFileName(parent, caption, proposed, QStringLiteral("PDF 文件 (*.pdf)"));
    const QString path = completedPdfName(chosen);
    // Skipped when the name is unchanged, because the file dialog already asked about that exact
    // name.
    if (path != chosen && QFileInfo::exists(path) &&
        !prompter.question(parent, QStringLiteral("文件已经存在，是否覆盖原文件继续？")))
        return {};
    return path;
}

}  // namespace corvane::desktop::review
