#pragma once
// How the kit ends a run with a goodbye: the message, 2500 ms for it to be
// read, exit code 0. The default carrier-lost, idle and time handlers are
// three uses of it.

#include <initializer_list>
#include <string_view>

#include "door/run/run_end.h"

namespace kavro::door {

enum class GoodbyeScreens {
  kLocalOnly,  // plain lines on the local console; nothing is sent to the caller
  kBoth,       // the door's output, so the caller reads it too
};

// Clears the (window of the) screen, writes the lines, waits kGoodbyeMs and
// ends the process with exit code 0, in the attribute in force.
[[noreturn]] void DoorEndWithGoodbye(GoodbyeScreens where, std::initializer_list<std::string_view> lines);

void DoorCarrierLostDefault();
void DoorIdleTimeoutDefault();
void DoorTimeExpiredDefault();

}  // namespace kavro::door
