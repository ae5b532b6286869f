// Text shown on one console line: control characters turned into visible escapes.
#pragma once

#include <string>
#include <string_view>

namespace diagnostics {

// text with every control character shown as an escape "\xHH" (two upper-case
// hex digits of the byte): C0 controls and DEL, and the C1 controls in their
// UTF-8 form (bytes C2 80 to C2 9F, each byte escaped), which a terminal
// would act on instead of showing. Every other byte passes unchanged, the
// backslash included, so that Windows names read as they are written.
std::string visible(std::string_view text);

}  // namespace diagnostics
