#pragma once
// Which character set the door's standard output is drawn in, as the
// environment says.

#include "door/terminal/screen_encoder.h"

namespace kavro::platform::renderer {

// The renderer draws in the terminal model's character sets.
using terminal::Charset;

// KAVRO_CHARSET (utf8, utf-8, cp437; any letter case) first; else raw CP437
// for a caller on stdio; else UTF-8 when the first non-empty of LC_ALL,
// LC_CTYPE, LANG names UTF-8.
Charset ChooseCharset(bool caller_on_stdio);

}  // namespace kavro::platform::renderer
