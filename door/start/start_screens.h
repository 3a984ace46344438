#pragma once
// The two screens of the start-up: the local login (default OnLocalLogin) and
// the command-line usage (default OnUsage).

namespace kavro::door {

void DoorLocalLogin();
// Ends the process with exit code 0.
void DoorShowUsage();

}  // namespace kavro::door
