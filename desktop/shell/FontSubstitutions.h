#pragma once

namespace corvane::desktop {

// Maps the Windows font families named by the forms and sheets to the CJK fonts installed here,
// so that "宋体" and the others do not fall back to a Latin face.
void registerFontSubstitutions();

}  // namespace corvane::desktop
