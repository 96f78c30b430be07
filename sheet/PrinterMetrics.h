#pragma once

#include <QSize>

class QPrinter;

namespace corvane::sheet {

// Resolution and printable page of the current printer, one set shared by every sheet.
struct PrinterMetrics {
    int dpiX = 600;
    int dpiY = 600;
    QSize pageDots{4676, 6744};  // printable page in printer dots
    double screenDpiX = 96;
    double screenDpiY = 96;

    // The values used when no printer is installed, at the screen's resolution.
    static PrinterMetrics defaults();
    // The values of a printer; the defaults when it is not usable.
    static PrinterMetrics of(const QPrinter &printer);

    // Printer dots per screen pixel.
    double ratioX() const { return dpiX / screenDpiX; }
    double ratioY() const { return dpiY / screenDpiY; }
    // The printable page in screen pixels.
    double pageWidthPixels() const { return pageDots.width() / ratioX(); }
    double pageHeightPixels() const { return pageDots.height() / ratioY(); }

    bool operator==(const PrinterMetrics &) const = default;
};

}  // namespace corvane::sheet
