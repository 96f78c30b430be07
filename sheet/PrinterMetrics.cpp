/*
 * Builds the metrics that layout and preview share. defaults() keeps the built-in printer values
 * but takes the primary screen's logical DPI. of() starts from those defaults.
 */
#include "sheet/PrinterMetrics.h"

#include <QGuiApplication>
#include <QPrinter>
#include <QScreen>

namespace corvane::sheet {

PrinterMetrics PrinterMetrics::defaults() {
    PrinterMetrics metrics;
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        metrics.screenDpiX = screen->logicalDotsPerInchX();
        metrics.screenDpiY = screen->logicalDotsPerInchY();
    }
    return metrics;
}

PrinterMetrics PrinterMetrics::of(const QPrinter &printer) {
    PrinterMetrics metrics = defaults();
    const int resolution = printer.resolution();
    // An invalid printer, a non-positive resolution or an empty paint rect leaves the defaults
    // whole, so dpi and pageDots never come from two different sources.
    if (!printer.isValid() || resolution <= 0) {
        return metrics;
    }
    const QRect page = printer.pageLayout().paintRectPixels(resolution);
    if (page.isEmpty()) {
        return metrics;
    }
    metrics.dpiX = resolution;
    metrics.dpiY = resolution;
    metrics.pageDots = page.size();
    return metrics;
}

}  // namespace corvane::sheet
