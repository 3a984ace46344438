#pragma once
// The door kit as a program start leaves it: records and hooks at their
// defaults, no key waiting, no socket attached, the console model and its
// ANSI reader blank, and the renderer off so that nothing reaches the host
// terminal, the start-up options forgotten. Shared by the test fixtures and
// the fuzz targets.

namespace kavro::test {

void ResetKit();

}  // namespace kavro::test
