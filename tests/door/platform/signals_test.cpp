#include "door/platform/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kavro::platform {
namespace {

// Nobody drains the wake-up pipe, so enough signals fill it and the
// handler's write fails. The interrupted code must still see its own errno.
TEST(TerminationSignal, HandlerLeavesErrnoAsItWasEvenWithAFullWakePipe) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        for (int i = 0; i < 70'000; ++i) raise(SIGTERM);  // past the pipe's 64 KiB
        errno = EDOM;
        raise(SIGTERM);
        const bool kept = errno == EDOM;
        std::_Exit(kept && TerminationRequested() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kavro::platform
