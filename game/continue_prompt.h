#pragma once
// "Press 'ENTER' To Continue!" centred on row 24, and the key that answers it.

#include <cstdint>
#include <string_view>

namespace kavro::game {

// colour is the sequence written before the text: plain grey on the menu's
// pages and the lists, bright white on the win screen. Returns the key as read.
std::uint8_t ContinuePrompt(std::string_view colour = "\x1b[37m");

}  // namespace kavro::game
