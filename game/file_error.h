#pragma once
// A failed file operation, carried to the program entry's error report. The
// file layer raises it; the game names its kind "FileError".

#include "door/platform/file_error.h"

namespace kavro::game {

using platform::FileError;

}  // namespace kavro::game
