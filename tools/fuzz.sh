#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one, one after the other, for
# SECONDS (default 20) on a scratch copy of its seed corpus. Installs clang
# and libFuzzer first when they are missing (as root, through apt-get).
# Fails when any target finds a fault; the input that shows it is kept under
# the output directory and its path printed.
#
#   tools/fuzz.sh [SECONDS]
#   KAVRO_FUZZ_BUILD=dir   build directory (default build-fuzz)
#   KAVRO_FUZZ_OUT=dir     where faulting inputs and logs go (default a new
#                          directory under $TMPDIR, removed when all is well)
#   KAVRO_JOBS=n           parallel build jobs (default nproc)
set -euo pipefail
cd "$(dirname "$0")/.."
exec </dev/null
. tools/lib/packages.sh

seconds=${1:-20}
build=${KAVRO_FUZZ_BUILD:-build-fuzz}

# Links a fuzzer that does nothing: proves that clang can build with libFuzzer.
libfuzzer_works() {
  local probe
  probe=$(mktemp -d)
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
    >"$probe/probe.cpp"
  local ok=0
  clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" \
    >/dev/null 2>&1 || ok=1
  rm -rf "$probe"
  return $ok
}

need=()
need_command cmake cmake
need_command make make
need_command clang++ clang
# The host's request handling and screen model are fuzzed too.
need_host_build
install_packages "${need[@]}"
if ! libfuzzer_works; then
  # libFuzzer comes with clang's runtime libraries, packaged per version.
  major=$(clang++ -dumpversion | cut -d. -f1)
  if apt-cache show "libclang-rt-$major-dev" >/dev/null 2>&1; then
    install_packages "libclang-rt-$major-dev"
  else
    install_packages libclang-rt-dev
  fi
  libfuzzer_works || { echo "clang cannot link libFuzzer programs" >&2; exit 1; }
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -DKAVRO_FUZZ=ON -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
for src in tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
if ! cmake --build "$build" -j"${KAVRO_JOBS:-$(nproc)}" --target "${targets[@]}" >"$build/fuzz-build.log" 2>&1; then
  cat "$build/fuzz-build.log" >&2
  exit 1
fi

if [ -n "${KAVRO_FUZZ_OUT:-}" ]; then
  out=$KAVRO_FUZZ_OUT
  mkdir -p "$out"
else
  out=$(mktemp -d "${TMPDIR:-/tmp}/kavro-fuzz-out.XXXXXX")
  own_out=1
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
for target in "${targets[@]}"; do
  name=${target%_fuzz}
  # Drop files get lines longer than the reader's 4096-byte buffer.
  case $name in
    drop_files) max_len=20000 ;;
    *) max_len=8192 ;;
  esac
  work="$out/corpus-$name"
  mkdir -p "$work"
  log="$out/$name.log"
  status=0
  "$build/$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 -max_len="$max_len" \
    -print_final_stats=1 -artifact_prefix="$out/$name-" "$work" "tests/fuzz/corpus/$name" \
    >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  if [ "$status" -eq 0 ]; then
    echo "fuzz $name: ${runs:-?} executions, no fault"
  else
    echo "fuzz $name: FAULT (exit $status); log $log" >&2
    grep -E 'ERROR|invariant broken|SUMMARY|Test unit written' "$log" >&2 || tail -n 20 "$log" >&2
    failed+=("$name")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: faults in ${failed[*]}; inputs and logs in $out" >&2
  exit 1
fi
[ -z "${own_out:-}" ] || rm -rf "$out"
