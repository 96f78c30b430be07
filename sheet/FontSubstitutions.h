#pragma once

namespace corvane::sheet {

// Maps the Windows font families the sheets and pages name (宋体, 仿宋_GB2312, 黑体, ...) to the
// CJK faces installed with the program, so fontconfig does not fall back to a Latin face.
// Call once at start, after the application object exists.
void registerFontSubstitutions();

}  // namespace corvane::sheet
