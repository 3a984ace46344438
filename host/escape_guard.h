#pragma once
// What the screen model keeps from libvterm: Debian's libvterm (0.1.4)
// writes past its buffers on a control sequence of more than 16 parameters
// and crashes on some device-control strings (also opened after an escape's
// intermediates), and the host is one process for every caller. The guard
// passes every byte on as it came except parameters past the 16th and the
// whole of a DCS, SOS, PM, APC or OSC string, none of which draws anything
// on the caller's screen; where it drops the start of one, libvterm gets a
// CAN, which puts it back in text.

#include <string>
#include <string_view>

namespace kavro::host {

// The most parameters of one control sequence libvterm is given.
inline constexpr int kMaxSequenceParameters = 16;

class EscapeGuard {
 public:
  // Appends to out what of bytes libvterm may have; a sequence may be split
  // anywhere between calls.
  void Filter(std::string_view bytes, std::string& out);

  enum class State { kText, kEscape, kIntermediates, kSequence, kSurplus, kString, kOsc };

 private:
  State state_ = State::kText;
  int separators_ = 0;  // in this control sequence so far
};

}  // namespace kavro::host
