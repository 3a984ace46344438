#include "door/output/output_backpressure.h"

#include <algorithm>
#include <optional>

#include "door/input/tick.h"
#include "door/platform/clock.h"
#include "door/platform/signals.h"
#include "door/run/run_end.h"

namespace kavro::door {
namespace {

// With the checks off nothing is due; any long wait will do.

struct CallerWaitState {
  bool waiting = false;  // a wait that gives way to the checks is under way
  bool ending = false;
  std::optional<platform::Millis> way_out_deadline;
};

CallerWaitState state;

class Waiting {
 public:
  Waiting() { state.waiting = true; }
  ~Waiting() { state.waiting = false; }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;
};

bool OnTheWayOut() { return state.waiting || state.ending || DoorTickInProgress() || platform::TerminationRequested(); }

bool WaitOnTheWayOut(int fd) {
  if (platform::TerminationRequested()) return platform::WaitWritable(fd, 0);
  const platform::Millis now = platform::NowMs();
  if (!state.way_out_deadline) state.way_out_deadline = now + kGoodbyeMs;
  return platform::WaitWritable(fd, std::max<platform::Millis>(0, *state.way_out_deadline - now));
}

}  // namespace

bool DoorWaitUntilCallerTakesMore(int fd) {
  if (OnTheWayOut()) return WaitOnTheWayOut(fd);
  state.way_out_deadline.reset();  // a hook that returned did not end the run
  const Waiting waiting;
  for (;;) {
    const platform::Millis now = platform::NowMs();
    const platform::Millis due = NextTickAt().value_or(now + platform::kNothingDueMs);
    if (platform::WaitWritable(fd, std::max<platform::Millis>(0, due - now))) return true;
    DoorTick();  // its handlers may end the process here
  }
}

void DoorEndingRun() {
  state.ending = true;
  platform::NoteProcessEnding();
}

void DoorCallerWaitReset() { state = {}; }

}  // namespace kavro::door
