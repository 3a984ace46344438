/*
 * Draws the prompt over the screen already showing, then waits; any key ends it, not only ENTER.
 */
#include "game/continue_prompt.h"

#include "door/input/keys.h"
#include "door/output/output.h"

namespace kavro::game {

std::uint8_t ContinuePrompt(std::string_view colour) {
  door::DoorGotoXY(1, 24);
  door::DoorWrite(colour);
  door::DoorWriteCentered("Press 'ENTER' To Continue!");
  return door::DoorReadKey();
}

}  // namespace kavro::game
