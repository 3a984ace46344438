#pragma once
// What the host makes sure of before it listens, so that a mistake in its
// command line is one clear message at start rather than a failure for
// every caller: the door is a program that answers --version, the door's
// directory exists (none is made), and its SCORES/ can be written.

#include <optional>
#include <string>

#include "host/options.h"

namespace kavro::host {

// What is wrong, as one line for the sysop; nullopt when all is well.
// *door_version: the door's answer to --version, once it has answered.
std::optional<std::string> StartUpProblem(const Options& opt, std::string* door_version);

}  // namespace kavro::host
