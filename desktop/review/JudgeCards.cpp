/*
 * Works out the address judges open to score and draws judges' sign-in cards as an A4 PDF.
 * JudgeCardAddress tries the [web] address setting first, then the folder's running-server record,
 * then JudgeServerAddress, which builds a URL from the listen, port and TLS settings through
 * urlOf. urlOf falls back to firstNetworkAddress when the server listens on every address.
 * LoadJudgeCards reads one interview's judges, and WriteJudgeCardsPdf passes them to cardsPdf,
 * which paints eight cards per page with drawCutMarks and drawCard; drawCard places a QR code of
 * the address drawn by drawQr. The PDF is built wholly in memory and written out only once
 * complete.
 */
#include "desktop/review/JudgeCards.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <qrencode.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <cmath>
#include <memory>

#include "sheet/PdfText.h"
#include "store/Connection.h"
#include "store/ServerRecord.h"
#include "store/Settings.h"

namespace corvane::desktop::review {

namespace {

// Two columns by four rows give eight cards per page; cardsPdf and drawCutMarks both divide the
// grid by these, so changing them resizes every card.
constexpr int kColumns = 2;
constexpr int kRows = 4;
// Margin on each side of the page; with A4 this leaves a 190 by 277 mm card grid, so each card is
// 95 by 69.25 mm.
constexpr double kMarginMm = 10.0;
// Every drawing coordinate is in dots at this resolution and dots() converts millimetres to it,
// e.g. 10 mm gives 10 × 600 / 25.4 ≈ 236.2 dots; cardsPdf sets the writer to the same value,
// otherwise every layout would be scaled.
constexpr double kResolution = 600.0;  // dots per inch of the PDF painter

// A missing key and a blank value both give an empty string, which every caller treats as unset.
QString webValue(const QString &settingsPath, const char *key) {
    auto value = store::ReadIniValue(settingsPath.toStdString(), "web", key);
    return value ? QString::fromStdString(value.value()).trimmed() : QString();
}

// The first IPv4 address of this machine that other devices can reach.
QString firstNetworkAddress() {
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    // freeifaddrs runs on every return, including the early return from inside the loop.
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs *)> guard(list, freeifaddrs);
    // Interfaces are taken in the order getifaddrs lists them; entries without an address,
    // non-IPv4 entries and 127.x loopback addresses are skipped, so a machine with only loopback
    // yields an empty string.
    for (ifaddrs *a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        const auto *in = reinterpret_cast<const sockaddr_in *>(a->ifa_addr);
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) &&
            QString::fromLatin1(text).startsWith(QLatin1String("127.")) == false)
            return QString::fromLatin1(text);
    }
    return {};
}

double dots(double mm) {
    return mm * kResolution / 25.4;
}

// Encodes the text at medium error correction in 8-bit mode, letting the library pick the smallest
// version that fits (version 0). The symbol plus a two-module quiet zone on each side fills the
// box width: a 25-module code in a 30 mm box gives modules of 30 / 29 mm. If encoding fails
// nothing is drawn, not even the white background.
void drawQr(QPainter &painter, const QRectF &box, const QByteArray &text) {
    const std::unique_ptr<QRcode, void (*)(QRcode *)> code(
        QRcode_encodeString(text.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
    if (!code)
        return;
    const int quiet = 2;
    const double module = box.width() / (code->width + 2 * quiet);
    painter.fillRect(box, Qt::white);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // Only bit 0 of each byte marks a dark module; the library keeps other flags in the
            // higher bits.
            if (code->data[y * code->width + x] & 1)
                painter.fillRect(QRectF(box.left() + (x + quiet) * module,
                                        box.top() + (y + quiet) * module, module, module),
                                 Qt::black);
        }
    }
}

// Short marks outside the card grid where it is cut, and light dashed lines along the cuts.
void drawCutMarks(QPainter &painter, const QRectF &area) {
    // mark is how far the cut ticks reach outside the grid; each tick runs from 4 mm out to 1 mm
    // out, inside the 10 mm page margin, leaving a gap beside the grid edge.
    const double w = area.width() / kColumns, h = area.height() / kRows, mark = dots(4);
    painter.setPen(QPen(Qt::lightGray, dots(0.2), Qt::DashLine));
    // The loops run to kColumns and kRows inclusive, so the dashed lines include the grid's outer
    // frame as well as the inner cuts.
    for (int c = 0; c <= kColumns; ++c)
        painter.drawLine(QPointF(area.left() + c * w, area.top()),
                         QPointF(area.left() + c * w, area.bottom()));
    for (int r = 0; r <= kRows; ++r)
        painter.drawLine(QPointF(area.left(), area.top() + r * h),
                         QPointF(area.right(), area.top() + r * h));
    painter.setPen(QPen(Qt::black, dots(0.25)));
    for (int c = 0; c <= kColumns; ++c) {
        const double x = area.left() + c * w;
        painter.drawLine(QPointF(x, area.top() - mark), QPointF(x, area.top() - dots(1)));
        painter.drawLine(QPointF(x, area.bottom() + dots(1)), QPointF(x, area.bottom() + mark));
    }
    for (int r = 0; r <= kRows; ++r) {
        const double y = area.top() + r * h;
        painter.drawLine(QPointF(area.left() - mark, y), QPointF(area.left() - dots(1), y));
        painter.drawLine(QPointF(area.right() + dots(1), y), QPointF(area.right() + mark, y));
    }
}

// Lays out one card inside a 5 mm inset: the QR code fills the bottom-right 30 mm square, the
// interview name and the judge line span the full width at the top, and the password, address and
// scan hint sit in a column narrowed by the QR side plus 3 mm so they never run under the code.
// The rows sit at fixed offsets of 0, 14, 26, 34 and 40 mm from the inset top.
void drawCard(QPainter &painter, const QRectF &card, const JudgeCard &judge, const QString &address,
              bool withPassword) {
    const QRectF inner = card.adjusted(dots(5), dots(5), -dots(5), -dots(5));
    const double qrSide = dots(30);
    const QRectF qr(inner.right() - qrSide, inner.bottom() - qrSide, qrSide, qrSide);
    drawQr(painter, qr, address.toUtf8());

    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPointSizeF(11);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QRectF title(inner.left(), inner.top(), inner.width(), dots(12));
    painter.drawText(title, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, judge.interview);

    font.setPointSizeF(14);
    painter.setFont(font);
    const QString who = QStringLiteral("评委 %1  %2").arg(judge.number).arg(judge.name);
    painter.drawText(QRectF(inner.left(), inner.top() + dots(14), inner.width(), dots(8)),
                     Qt::AlignLeft | Qt::AlignVCenter, who);

    font.setBold(false);
    font.setPointSizeF(10);
    painter.setFont(font);
    const double textWidth = inner.width() - qrSide - dots(3);
    // Without passwords the line gets underscores to fill in by hand; a judge without a stored
    // password gets only the label even when passwords are wanted.
    const QString password = withPassword ? judge.password : QStringLiteral("________________");
    painter.drawText(QRectF(inner.left(), inner.top() + dots(26), textWidth, dots(7)),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("登录密码：") + password);
    painter.drawText(QRectF(inner.left(), inner.top() + dots(34), textWidth, dots(6)),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("评分网址："));
    // A monospaced face: its digits are the plain ones, which a PDF reader can copy back.
    QFont mono(QStringLiteral("Noto Sans Mono CJK SC"));
    mono.setPointSizeF(9);
    painter.setFont(mono);
    painter.drawText(QRectF(inner.left(), inner.top() + dots(40), textWidth, dots(12)),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, address);
    font.setPointSizeF(8);
    painter.setFont(font);
    painter.drawText(QRectF(inner.left(), inner.bottom() - dots(6), textWidth, dots(6)),
                     Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("扫描二维码打开评分页面"));
}

}  // namespace

namespace {

Result<QString> urlOf(QString host, const QString &port, bool tls) {
    if (host.isEmpty() || host == QLatin1String("0.0.0.0") || host == QLatin1String("::") ||
        host == QLatin1String("*"))
        host = firstNetworkAddress();
    if (host.isEmpty())
        return Error{
            "找不到评委评分服务器的网络地址，请在设置文件 Corvane.ini 的 [web] 中填写 "
            "address"};
    return QStringLiteral("%1://%2:%3/")
        .arg(tls ? QStringLiteral("https") : QStringLiteral("http"), host, port);
}

}  // namespace

// A configured address is returned as written, with no scheme or trailing slash added. https is
// chosen only when both tls_cert and tls_key are set, and the port defaults to 8080.
Result<QString> JudgeServerAddress(const QString &settingsPath) {
    const QString given = webValue(settingsPath, "address");
    if (!given.isEmpty())
        return given;
    const bool tls = !webValue(settingsPath, "tls_cert").isEmpty() &&
                     !webValue(settingsPath, "tls_key").isEmpty();
    QString port = webValue(settingsPath, "port");
    if (port.isEmpty())
        port = QStringLiteral("8080");
    return urlOf(webValue(settingsPath, "listen"), port, tls);
}

// The running-server record is read only when the settings give no address, and a URL built from
// it counts as confirmed.
Result<CardAddress> JudgeCardAddress(const QString &folder) {
    const QString settings = folder + QString::fromLatin1(store::kSettingsFileName);
    if (webValue(settings, "address").isEmpty()) {
        if (const auto running = store::ReadRunningServer(folder.toStdString())) {
            auto url = urlOf(QString::fromStdString(running->listen),
                             QString::number(running->port), running->tls);
            if (!url)
                return Error{url.error()};
            return CardAddress{url.value(), false};
        }
    }
    auto url = JudgeServerAddress(settings);
    if (!url)
        return Error{url.error()};
    // With no running server, the URL is unconfirmed exactly when it was derived from listen and
    // port rather than taken from address.
    return CardAddress{url.value(), webValue(settings, "address").isEmpty()};
}

QString UnconfirmedAddressWarning(const QString &address) {
    return QStringLiteral(
               "没有找到本数据文件夹正在运行的评委评分服务器（parlowen-server）。\n登录卡上的"
               "地址 %1 取自 Corvane.ini 的 [web] 设置（listen、port）：请确认服务器以这个地址和"
               "端口启动，否则评委打不开评分页面。")
        .arg(address);
}

// Only rows of category 评委 in this interview, ordered by 序号. The password is kept as a number in
// 面试得分 and rounded to an integer, so 12345678.0 becomes "12345678"; zero or a negative value gives
// an empty password.
Result<std::vector<JudgeCard>> LoadJudgeCards(store::Connection &conn, const QString &interviewCode,
                                              const QString &interviewName) {
    auto rows = conn.query(
        "SELECT 序号, 姓名, 面试得分 FROM 评委考生 WHERE 面试代号 = ? AND 类别 = '评委' "
        "ORDER BY 序号",
        {interviewCode.toStdString()});
    if (!rows)
        return Error{rows.error()};
    std::vector<JudgeCard> cards;
    for (rows->first(); !rows->eof(); rows->next()) {
        JudgeCard card;
        card.interview = interviewName;
        card.number = static_cast<int>(rows->field(0).toInt());
        card.name = QString::fromStdString(rows->field(1).toText());
        const double password = rows->field(2).toDouble();
        card.password = password > 0 ? QString::number(std::llround(password)) : QString();
        cards.push_back(card);
    }
    return cards;
}

namespace {

// Draws into a byte buffer rather than a file, so a failed paint leaves nothing on disk; an empty
// array means failure. The inner block ends the writer's life before the text map is repaired, so
// the bytes are post-processed only after the writer is gone.
QByteArray cardsPdf(const std::vector<JudgeCard> &cards, const QString &address,
                    bool withPasswords) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&buffer);
        pdf.setResolution(static_cast<int>(kResolution));
        // Zero page margins put the origin at the paper corner, so the 10 mm margin is applied by
        // hand in area.
        pdf.setPageLayout(
            QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        pdf.setTitle(QStringLiteral("评委登录卡"));
        QPainter painter;
        if (!painter.begin(&pdf))
            return {};
        const QRectF area(dots(kMarginMm), dots(kMarginMm), dots(210 - 2 * kMarginMm),
                          dots(297 - 2 * kMarginMm));
        const double w = area.width() / kColumns, h = area.height() / kRows;
        const std::size_t perPage = kColumns * kRows;
        // Card i takes slot i % 8, column slot % 2 and row slot / 2: card 10 is slot 2, the first
        // column of the second row on page 2. A new page starts at every slot 0 after the first,
        // and its cut marks are drawn before its first card.
        for (std::size_t i = 0; i < cards.size(); ++i) {
            const std::size_t slot = i % perPage;
            if (slot == 0) {
                if (i > 0)
                    pdf.newPage();
                drawCutMarks(painter, area);
            }
            const QRectF card(area.left() + static_cast<double>(slot % kColumns) * w,
                              area.top() + static_cast<double>(slot / kColumns) * h, w, h);
            drawCard(painter, card, cards[i], address, withPasswords);
        }
        if (!painter.end())
            return {};
    }
    // Copying or searching the file must give back the printed characters.
    sheet::RepairPdfTextMap(bytes);
    return bytes;
}

}  // namespace

// An empty judge list is refused before any drawing. A failed render and a failed write give the
// same error naming the path.
Status WriteJudgeCardsPdf(const QString &path, const std::vector<JudgeCard> &cards,
                          const QString &address, bool withPasswords) {
    if (cards.empty())
        return Error{"本面试还没有评委"};
    const QByteArray pdf = cardsPdf(cards, address, withPasswords);
    const Error failed{"无法写入文件：" + path.toStdString()};
    if (pdf.isEmpty())
        return failed;
    // Made for the owner only before a byte is written: the cards may carry passwords.
    return sheet::WritePrivateFile(path, pdf) ? Status::success() : Status(failed);
}

}  // namespace corvane::desktop::review
