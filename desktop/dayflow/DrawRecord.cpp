/*
 * Builds the printable lot drawing record as HTML from a Draw, lays it out into an A4 PDF in
 * memory, repairs the PDF's text map and writes the bytes to a file. WriteDrawRecordPdf builds on
 * DrawRecordPdf, which builds on DrawRecordHtml, so the HTML or the bytes can also be taken alone.
 */
#include "desktop/dayflow/DrawRecord.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include "sheet/PdfText.h"

namespace corvane::desktop::dayflow {

namespace {

QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

QString row(const QString &label, const QString &value) {
    // Both cells are HTML-escaped, so names and seeds print exactly as stored.
    return QStringLiteral("<tr><td class=\"label\">%1</td><td>%2</td></tr>")
        .arg(label.toHtmlEscaped(), value.toHtmlEscaped());
}

}  // namespace

QString DrawMethodText() {
    return QStringLiteral(
        "Fisher–Yates 洗牌；随机数取自种子的 SHA-256 计数器序列，拒绝采样保证均匀");
}

QString DrawRecordHtml(const store::draw::Draw &draw, const QString &interviewName) {
    QString html = QStringLiteral(
        "<html><head><style>"
        "body { font-family: '仿宋_GB2312'; font-size: 12pt; }"
        "h1 { font-size: 20pt; text-align: center; }"
        "table.info td { padding: 3px 6px; } td.label { font-weight: bold; }"
        "table.order { border-collapse: collapse; width: 100%; }"
        "table.order th, table.order td { border: 1px solid black; padding: 4px; "
        "text-align: center; }"
        "p.sign { margin-top: 28px; font-size: 14pt; }"
        "</style></head><body><h1>面试考生抽签记录</h1><table class=\"info\">");
    html += row(QStringLiteral("面试："), interviewName);
    html += row(QStringLiteral("考试科目："), qs(draw.subject));
    // A draw without a room prints a dash.
    html += row(QStringLiteral("考场："), draw.room.empty() ? QStringLiteral("—") : qs(draw.room));
    html += row(QStringLiteral("抽签时间："), qs(draw.drawn));
    html += row(QStringLiteral("抽签种子："), qs(draw.seed));
    html += row(QStringLiteral("种子来源："), qs(draw.source));
    html += row(QStringLiteral("抽签方法："), DrawMethodText());
    html += row(QStringLiteral("方法代号："), qs(draw.method));
    html += row(QStringLiteral("考生人数："), QString::number(draw.candidates.size()));
    html += QStringLiteral(
        "</table><p>考生按原序号从小到大排列后，由上述种子重新计算即得同一顺序"
        "（vitrel-db draw-check 可复核）。</p><table class=\"order\"><tr><th>抽签号</th>"
        "<th>考生序号</th><th>姓名</th></tr>");
    // Rows follow the draw's stored candidate order. The numbers need no escaping, and only the
    // name, which is free text, is escaped.
    for (const auto &c : draw.candidates) {
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                    .arg(c.number)
                    .arg(c.sequence)
                    .arg(qs(c.name).toHtmlEscaped());
    }
    html += QStringLiteral(
        "</table>"
        "<p class=\"sign\">监督员签名：＿＿＿＿＿＿＿＿＿＿　　日期：＿＿＿＿＿＿</p>"
        "<p class=\"sign\">见证人签名：＿＿＿＿＿＿＿＿＿＿　　日期：＿＿＿＿＿＿</p>"
        "<p class=\"sign\">见证人签名：＿＿＿＿＿＿＿＿＿＿　　日期：＿＿＿＿＿＿</p>"
        "</body></html>");
    return html;
}

QByteArray DrawRecordPdf(const store::draw::Draw &draw, const QString &interviewName) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The enclosing block ends the writer before the bytes are repaired: QPdfWriter finishes
        // the document when it is destroyed, and the repair needs the complete file.
        QPdfWriter pdf(&buffer);
        // 300 dpi on A4 portrait, with margins of 20 mm left and right and 18 mm top and bottom.
        pdf.setResolution(300);
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(20, 18, 20, 18), QPageLayout::Millimeter));
        pdf.setTitle(QStringLiteral("面试考生抽签记录"));
        QTextDocument document;
        document.setHtml(DrawRecordHtml(draw, interviewName));
        document.print(&pdf);
    }
    // Copying or searching the file must give back the printed characters.
    sheet::RepairPdfTextMap(bytes);
    return bytes;
}

Status WriteDrawRecordPdf(const QString &path, const store::draw::Draw &draw,
                          const QString &interviewName) {
    const QByteArray pdf = DrawRecordPdf(draw, interviewName);
    const Error failed{"无法写入文件：" + path.toStdString()};
    // An empty result and a failed write give the same message, which names the path.
    if (pdf.isEmpty())
        return failed;
    if (!sheet::WritePrivateFile(path, pdf))
        return failed;
    return {};
}

}  // namespace corvane::desktop::dayflow
