/*
 * Draws one page of a sheet inside a scroll area. The printable page plus a paper margin is sized
 * in screen pixels at full scale, then either fitted to the view or kept at 100 %. It is centred
 * when narrower than the view and scrolled otherwise. refresh() and resizeEvent() compute the
 * scale before the scroll ranges, because the ranges depend on the scaled page.
 */
#include "sheet/SheetPreview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "sheet/ApplicationPrinter.h"
#include "sheet/PrintGeometry.h"
#include "sheet/PrintSheet.h"
#include "sheet/SheetRenderer.h"

namespace corvane::sheet {

namespace {

constexpr int kBorder = 10;
constexpr int kShadow = 2;
constexpr int kMinScale = 25;
const QColor kWorkspace(171, 171, 171);

}  // namespace

SheetPreview::SheetPreview(QWidget *parent) : QAbstractScrollArea(parent) {
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::PointingHandCursor);
}

void SheetPreview::setSheet(const PrintSheet *sheet) {
    m_sheet = sheet;
    m_page = 1;
    refresh();
}

int SheetPreview::pageCount() const {
    if (!m_sheet) {
        return 0;
    }
    return PrintGeometry(*m_sheet, m_sheet->printer().metrics()).pageCount();
}

void SheetPreview::setPage(int number) {
    // With 3 pages, setPage(5) shows page 3 and setPage(0) shows page 1; with no sheet,
    // pageCount() is 0 and max(1, …) keeps the page at 1.
    m_page = std::clamp(number, 1, std::max(1, pageCount()));
    viewport()->update();
    emit viewChanged();
}

void SheetPreview::setFitMode(bool fit) {
    m_fit = fit;
    refresh();
}

void SheetPreview::refresh() {
    // The page is clamped again because a sheet or printer change may have lowered the page count.
    m_page = std::clamp(m_page, 1, std::max(1, pageCount()));
    updateScale();
    updateScrollBars();
    viewport()->update();
    emit viewChanged();
}

// The printable page plus a margin standing for the paper the printer cannot reach.
double SheetPreview::pageMargin() const {
    const double dpi = m_sheet ? m_sheet->printer().metrics().screenDpiX : 96.0;
    // At 96 DPI this gives 18.75 pixels on each side.
    return dpi * 50 / 256;
}

QSizeF SheetPreview::pageSizeAtFull() const {
    if (!m_sheet) {
        return {};
    }
    const PrinterMetrics &metrics = m_sheet->printer().metrics();
    return QSizeF(metrics.pageWidthPixels() + 2 * pageMargin(),
                  metrics.pageHeightPixels() + 2 * pageMargin());
}

void SheetPreview::updateScale() {
    const QSizeF page = pageSizeAtFull();
    if (!m_fit || page.isEmpty()) {
        m_scale = 100;
        return;
    }
    // The room leaves out the border on both sides and the shadow: a 1000×800 viewport leaves
    // 978×778. The smaller ratio fits the whole page, and the scale never drops below 25 %.
    const QSize room = viewport()->size() - QSize(2 * kBorder + kShadow, 2 * kBorder + kShadow);
    const double fit = std::min(room.width() / page.width(), room.height() / page.height());
    m_scale = std::max(kMinScale, static_cast<int>(fit * 100));
}

void SheetPreview::updateScrollBars() {
    const QSizeF page = pageSizeAtFull() * (m_scale / 100.0);
    const QSize needed(static_cast<int>(page.width()) + 2 * kBorder + kShadow,
                       static_cast<int>(page.height()) + 2 * kBorder + kShadow);
    const QSize room = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, needed.width() - room.width()));
    verticalScrollBar()->setRange(0, std::max(0, needed.height() - room.height()));
    horizontalScrollBar()->setPageStep(room.width());
    verticalScrollBar()->setPageStep(room.height());
}

QRect SheetPreview::pageRect() const {
    const QSizeF page = pageSizeAtFull() * (m_scale / 100.0);
    const int width = static_cast<int>(page.width());
    const int spare = viewport()->width() - width - 2 * kBorder - kShadow;
    // The spare width is split to centre the page; vertically the page always starts at the
    // border, and both offsets subtract the scroll position.
    const int left = kBorder + std::max(0, spare / 2) - horizontalScrollBar()->value();
    return QRect(left, kBorder - verticalScrollBar()->value(), width,
                 static_cast<int>(page.height()));
}

void SheetPreview::paintEvent(QPaintEvent *) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), kWorkspace);
    if (!m_sheet) {
        return;
    }
    const QRect page = pageRect();
    painter.fillRect(page.translated(kShadow, kShadow), Qt::black);
    painter.fillRect(page, Qt::white);
    painter.setPen(Qt::black);
    painter.drawRect(page.adjusted(0, 0, -1, -1));

    const PrintGeometry geometry(*m_sheet, m_sheet->printer().metrics());
    const double zoom = m_scale / 100.0;
    painter.setClipRect(page);
    painter.translate(page.topLeft() + QPointF(pageMargin(), pageMargin()) * zoom);
    // Dividing the zoom by the dots-per-pixel ratio maps printer dots to view pixels, so drawPage
    // draws in the same units as on paper.
    painter.scale(zoom / geometry.metrics().ratioX(), zoom / geometry.metrics().ratioY());
    drawPage(painter, *m_sheet, geometry, m_page);
}

void SheetPreview::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScale();
    updateScrollBars();
    emit viewChanged();
}

void SheetPreview::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && pageRect().contains(event->position().toPoint())) {
        toggleZoom();
    }
}

// pageRect() reads the scroll values at paint time, so a scroll needs only a repaint.
void SheetPreview::scrollContentsBy(int, int) {
    viewport()->update();
}

}  // namespace corvane::sheet
