#pragma once
// The sysop's keyboard: a raw pty whose slave the door reads its local keys
// from, for as long as the object lives.

#include <string_view>

namespace kavro::test {

class LocalKeyboard {
 public:
  LocalKeyboard();
  // Gives the keyboard back to standard input and closes the pty.
  ~LocalKeyboard();
  LocalKeyboard(const LocalKeyboard&) = delete;
  LocalKeyboard& operator=(const LocalKeyboard&) = delete;

  // Keys the sysop types.
  void Type(std::string_view bytes);
  // The terminal goes away: the door's keyboard reads hang up.
  void HangUp();

 private:
  int master_ = -1;
  int slave_ = -1;
};

}  // namespace kavro::test
