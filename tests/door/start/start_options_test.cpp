/*
 * Checks how command-line arguments become StartOptions and which kind of run those options lead
 * to. A table row gives arguments, the options expected and the run kind. One parameterised test
 * parses the arguments and passes the parsed result on to DecideRunKind, so the two steps are
 * tested as they follow one another. A last test covers the argc/argv form with null entries.
 */
#include "door/start/start_options.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "door/start/choose_run.h"

namespace kavro::door {
namespace {

// Starts from the defaults, so a row states just what its arguments change; a field not named is
// still compared, at its default. The parameter is a plain function pointer, so the lambdas passed
// in cannot capture.
StartOptions With(void (*change)(StartOptions&)) {
  StartOptions options;
  change(options);
  return options;
}

// The rows also fix an order among the kinds: -W wins over a socket, and a socket with a node wins
// over a drop file. -N0 -S5 -Dx/door32.sys is kDropFile because node 0 rules the socket out. -S
// clears `local` even if its value is unusable, so the row that gives it twice without a valid
// number ends in kUsage and not in a local run.
struct OptionsCase {
  const char* name;
  std::vector<std::string_view> args;
  StartOptions options;
  RunKind kind;
};

// clang-format off
const OptionsCase kCases[] = {
    {"nothing_is_local", {}, {}, RunKind::kLocal},
    {"node_alone_stays_local", {"-N5"}, With([](StartOptions& o) { o.node = 5; }), RunKind::kLocal},
    {"L_is_just_another_letter", {"-L"}, With([](StartOptions& o) { o.other = {{'L', ""}}; }),
     RunKind::kLocal},
    {"too_short_or_no_switch_is_ignored", {"-", "/", "x", "N5", ""}, {}, RunKind::kLocal},
    {"slash_and_lower_case", {"/n7", "/s9"},
     With([](StartOptions& o) { o.node = 7; o.socket = 9; o.local = false; }), RunKind::kSocket},
    {"signed_numbers", {"-N+3", "-S-4"},
     With([](StartOptions& o) { o.node = 3; o.socket = -4; o.local = false; }), RunKind::kUsage},
    {"not_a_number_falls_back", {"-N1x", "-S", "-S12 "},
     With([](StartOptions& o) { o.local = false; }), RunKind::kUsage},
    {"number_out_of_range_falls_back", {"-N99999999999", "-S1"},
     With([](StartOptions& o) { o.socket = 1; o.local = false; }), RunKind::kUsage},
    {"last_of_a_repeated_option_wins", {"-N1", "-S77", "-S5", "-N2", "-Dfirst", "-Dsecond"},
     With([](StartOptions& o) { o.node = 2; o.socket = 5; o.drop_path = "second"; o.local = false; }),
     RunKind::kSocket},
    {"socket_needs_a_node", {"-N0", "-S5", "-Dx/door32.sys"},
     With([](StartOptions& o) { o.socket = 5; o.drop_path = "x/door32.sys"; o.local = false; }),
     RunKind::kDropFile},
    {"question_mark_alone_is_usage", {"/?"}, With([](StartOptions& o) { o.local = false; }),
     RunKind::kUsage},
    {"W_comes_before_the_socket", {"-N1", "-S5", "-w"},
     With([](StartOptions& o) { o.node = 1; o.socket = 5; o.w_flag = true; o.local = false; }),
     RunKind::kWFlag},
    {"X_and_Z_change_no_run_kind", {"-X", "-z"},
     With([](StartOptions& o) { o.comm_disabled = true; o.local_input_off = true; }), RunKind::kLocal},
    {"U_is_the_kits_own_and_changes_no_run_kind", {"-u", "/U"},
     With([](StartOptions& o) { o.caller_utf8 = true; }), RunKind::kLocal},
    {"C_says_CP437_and_the_last_of_U_and_C_wins", {"-u", "-c"},
     With([](StartOptions& o) { o.caller_cp437 = true; }), RunKind::kLocal},
    {"U_after_C_wins", {"/C", "-U"}, With([](StartOptions& o) { o.caller_utf8 = true; }), RunKind::kLocal},
    {"drop_path_keeps_its_case_and_slashes", {"-dC:\\BBS\\Node1\\DOOR32.SYS"},
     With([](StartOptions& o) { o.drop_path = "C:\\BBS\\Node1\\DOOR32.SYS"; o.local = false; }),
     RunKind::kDropFile},
    {"other_letters_in_order_with_values", {"/q7", "-L", "-q"},
     With([](StartOptions& o) { o.other = {{'Q', "7"}, {'L', ""}, {'Q', ""}}; }), RunKind::kLocal},
};
// clang-format on

class StartOptionsTest : public testing::TestWithParam<OptionsCase> {};

TEST_P(StartOptionsTest, ReadsTheCommandLineAndDecidesTheRun) {
  const StartOptions options = ReadStartOptions(GetParam().args);
  EXPECT_EQ(options.drop_path, GetParam().options.drop_path);
  EXPECT_EQ(options.node, GetParam().options.node);
  EXPECT_EQ(options.socket, GetParam().options.socket);
  EXPECT_EQ(options.local, GetParam().options.local);
  EXPECT_EQ(options.w_flag, GetParam().options.w_flag);
  EXPECT_EQ(options.comm_disabled, GetParam().options.comm_disabled);
  EXPECT_EQ(options.local_input_off, GetParam().options.local_input_off);
  EXPECT_EQ(options.caller_utf8, GetParam().options.caller_utf8);
  EXPECT_EQ(options.caller_cp437, GetParam().options.caller_cp437);
  // Order and repeats count here: /q7 -L -q must give Q with "7", then L, then Q again, whereas a
  // repeated -N, -S or -D keeps just its last value.
  EXPECT_EQ(options.other, GetParam().options.other);
  // Decided from the options just parsed, not from the expected ones, so a parsing error can show
  // up here a second time.
  EXPECT_EQ(DecideRunKind(options), GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartOptionsTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The count of 3 takes in one null pointer as an argument; the fourth entry is the terminator that
// argv has by convention and lies outside the count. `local` stays true because a node number
// alone does not call for a remote run.
TEST(StartOptionsArgv, SkipsTheProgramNameAndToleratesNullArguments) {
  std::string program = "-N9", node = "-N3";
  char* argv[] = {program.data(), node.data(), nullptr, nullptr};
  const StartOptions options = ReadStartOptions(3, argv);
  EXPECT_EQ(options.node, 3);
  EXPECT_TRUE(options.local);
}

}  // namespace
}  // namespace kavro::door
