#pragma once

#include <QByteArray>
#include <QString>

namespace corvane::sheet {

// Qt's PDF writer tells readers which character each printed glyph stands for (the ToUnicode
// map) by taking the lowest code point that the font maps to the glyph. The CJK faces share the
// glyph of many ideographs with a radical of lower code point (目 with ⽬ U+2F6C, 高 with ⾼), so
// text copied from or searched in the PDF would read radicals. These rewrite such entries to the
// ideograph, as well as the em space shared with the ideographic space and the old angle
// brackets shared with 〈〉. Every entry keeps its four hex digits, so the file's offsets stay
// valid. Returns how many entries were rewritten.
int RepairPdfTextMap(QByteArray &pdf);
// The same on a PDF file, rewritten in place; false when it cannot be read or written.
bool RepairPdfTextFile(const QString &path);

// Writes a document that names people (cards, records) to `path` whole: through a file beside it
// made for its owner only before a byte is written, then renamed over it. A failure leaves the old
// file or none; false then.
bool WritePrivateFile(const QString &path, const QByteArray &bytes);

// The character a PDF text map should give for a glyph that the map gives as `code`: the
// ideograph for a radical that shares its glyph, else `code` itself.
char16_t PreferredTextCode(char16_t code);

}  // namespace corvane::sheet
