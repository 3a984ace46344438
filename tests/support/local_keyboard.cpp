/*
 * Opens a raw pty and points the door's keyboard at the slave, so that what Type writes to the
 * master arrives as local keys.
 */
#include "tests/support/local_keyboard.h"

#include <pty.h>
#include <termios.h>

#include <stdexcept>

#include "door/platform/keyboard.h"
#include "tests/support/child_process.h"

namespace kavro::test {

LocalKeyboard::LocalKeyboard() {
  // Raw, so that what is typed reaches the door byte for byte.
  termios raw{};
  cfmakeraw(&raw);
  if (openpty(&master_, &slave_, nullptr, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
  platform::keyboard::UseDescriptorForTests(slave_);
}

LocalKeyboard::~LocalKeyboard() {
  // Done before the slave is closed, so the keyboard is not left reading a closed descriptor.
  platform::keyboard::UseDescriptorForTests(-1);
  CloseIfOpen(master_);
  CloseIfOpen(slave_);
}

void LocalKeyboard::Type(std::string_view bytes) { WriteAll(master_, bytes, "typing at the local keyboard failed"); }

void LocalKeyboard::HangUp() { CloseIfOpen(master_); }

}  // namespace kavro::test
