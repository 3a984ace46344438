#pragma once
// The host's model of a browser caller's screen: the door's output as the
// caller's terminal took it, interpreted by libvterm (an xterm-like terminal,
// as the page's is), so that a caller who comes back gets the screen as the
// door left it. Its size is fixed whatever the door writes.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kavro::host {

// What the door's text bytes are: the host tells the door which (-U), and
// the repaint goes out in the same.
enum class ScreenCharset { kUtf8, kCp437 };

class ScreenModel {
 public:
  explicit ScreenModel(ScreenCharset charset, int rows = 25, int columns = 80);
  ~ScreenModel();
  ScreenModel(const ScreenModel&) = delete;
  ScreenModel& operator=(const ScreenModel&) = delete;

  // The door's output as the caller receives it; a sequence may be split
  // anywhere. Answers the terminal would send back are dropped: the door
  // gets them from the caller's own terminal.
  void Feed(std::string_view bytes);

  // What takes a fresh terminal of the model's size and charset to the
  // model's screen: every cell's text and colours, the cursor's place and
  // whether it shows, the colours the door will write in next, and the
  // place a cursor restore (ESC [ u) goes back to.
  std::string Repaint() const;

  // The memory the model holds: the same from its start, whatever is fed.
  std::size_t HeldBytes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kavro::host
