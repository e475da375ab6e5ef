#!/usr/bin/env bash
# Installs what the build needs, builds KORVEL and runs every test headless:
# the native build's tests, the sanitizer builds' tests, then the Windows
# build of the platform layer under Wine. Tests run in parallel, each test
# that needs a desktop inside a private desktop of its own for its whole run
# (scripts/test-desktops.sh: one desktop per job).
#
#   scripts/test.sh            (as root, or with sudo available)
# Environment: KORVEL_SKIP_DEPS=1 skips the package step, KORVEL_SKIP_SANITIZERS=1
# the sanitizer builds, KORVEL_SKIP_WINDOWS=1 the Windows build; KORVEL_BUILD_DIR,
# KORVEL_ASAN_BUILD_DIR, KORVEL_TSAN_BUILD_DIR and KORVEL_WIN_BUILD_DIR choose the
# build folders; KORVEL_JOBS the build job count and KORVEL_TEST_JOBS the number
# of tests (and desktops) at once (both the core count by default);
# on a machine with fewer than twelve processors the native tests are packed
# by their processor shares unless KORVEL_TEST_JOBS gives the number or
# KORVEL_PACK_TESTS=0 (see below).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${KORVEL_BUILD_DIR:-$ROOT/build}
WINBUILD=${KORVEL_WIN_BUILD_DIR:-$ROOT/build-windows}
JOBS=${KORVEL_JOBS:-$(nproc)}
TEST_JOBS=${KORVEL_TEST_JOBS:-$JOBS}
LOGS=$(mktemp -d /tmp/korvel-test-logs.XXXXXX)

PHASES=()
phase_start=0
phase_name=""
begin() {
  phase_name=$1
  phase_start=$(date +%s)
  echo "== $phase_name"
}
end() {
  PHASES+=("$(printf '%6d s  %s' $(($(date +%s) - phase_start)) "$phase_name")")
}

status=0
LOG_INDEX=0
summary() {
  stop_tree "${later_builds_pid:-}"
  stop_tree "${wine_beside_pid:-}"
  echo
  echo "== summary"
  for p in "${PHASES[@]}"; do echo "$p"; done
  # In the order the phases ran (their logs are numbered).
  for f in "$LOGS"/*.ctest; do
    [ -f "$f" ] || continue
    local name
    name=$(basename "$f" .ctest)
    awk -v phase="${name#* }" -f "$ROOT/scripts/ctest-summary.awk" "$f"
  done
  rm -rf "$LOGS"
}
# stop_tree <pid>: ends what runs beside the tests (the later builds, see
# start_later_builds, and the Windows tests beside the thread sanitizer's),
# with everything it started, when the script ends before it has.
stop_tree() {
  [ -n "${1:-}" ] && kill -0 "$1" 2> /dev/null || return 0
  local pids=$1 all=
  while [ -n "$pids" ]; do
    all="$all $pids"
    # ps fails where it finds no children: the leaves end the walk.
    pids=$(ps -o pid= --ppid "$(echo $pids | tr ' ' ,)" 2> /dev/null | tr '\n' ' ' | xargs) || pids=
  done
  kill $all 2> /dev/null || true
}
trap summary EXIT

# run_tests <name> <build dir> <desktops> [--wine] [--cpus <list>] [--sync] [--quiet] -- <ctest arguments...>
# A test that fails is run again (up to three times in all); the summary
# names every test that needed more than one try. --cpus keeps the desktops
# and the tests on those processors (taskset's list, "0-5" or "0,2,4"); --quiet
# writes the output to its log alone (for a run beside another one: print_log
# shows it).
# The software GL renderer draws in the thread that asks it to, without
# threads of its own, unless --sync (the sync tests, which run alone and
# measure pictures to a frame): with its threads (one a processor) the
# render-heavy tests took more processor time for the same pictures in the
# same wall time (the studio's mixing test 65 s against 39 s on four
# processors; eight of the heaviest 234 s against 202 s on two).
run_tests() {
  local name=$1 dir=$2 n=$3
  shift 3
  local wine=() cpus= quiet= render_threads=0
  while [ $# -gt 0 ]; do
    case $1 in
      --wine) wine=(--wine) ;;
      --cpus) cpus=$2; shift ;;
      --sync) render_threads= ;;
      --quiet) quiet=1 ;;
      --) shift; break ;;
      *) break ;;
    esac
    shift
  done
  local pin=(env)
  [ -z "$cpus" ] || pin=(taskset -c "$cpus" env)
  if [ -n "$render_threads" ]; then
    pin+=(LP_NUM_THREADS="$render_threads")
  elif [ -n "$cpus" ]; then
    pin+=(LP_NUM_THREADS="$(cpu_list "$cpus" | wc -l)")
  fi
  local rc=0
  LOG_INDEX=$((LOG_INDEX + 1))
  local log="$LOGS/$LOG_INDEX $name.ctest"
  "${pin[@]}" "$ROOT/scripts/test-desktops.sh" "${wine[@]}" "$n" bash -c \
    'exec ctest --resource-spec-file "$KORVEL_RESOURCE_SPEC" "$@"' ctest \
    --test-dir "$dir" --output-on-failure --repeat until-pass:3 -j "$n" "$@" 2>&1 \
    | to_log "$log" "$quiet" || rc=1
  return $rc
}
# to_log <file> [quiet]: copies its input to the file, and to the output
# unless quiet.
to_log() {
  if [ -n "${2:-}" ]; then tee "$1" > /dev/null; else tee "$1"; fi
}
# print_log <name>: the output of the run of that name.
print_log() {
  cat "$LOGS"/*" $1.ctest"
}

# forget_raised_costs <build dir>: a packed run raises the cost of the tests
# that ask for two processors above any test's time, so that they start
# first (cmake/KorvelTesting.cmake), and ctest writes its mean of that and
# their times to the build folder's cost file, where every later run would
# take them for their times. Those entries (no test runs for 10000 s) start
# again from no earlier run.
forget_raised_costs() {
  local costs=$1/Testing/Temporary/CTestCostData.txt
  [ -f "$costs" ] || return 0
  awk '$0 == "---" { rest = 1 } !rest && NF >= 3 && $NF + 0 > 10000 { sub(/ [^ ]+ [^ ]+$/, " 0 0") } { print }' \
    "$costs" > "$costs.new" && mv "$costs.new" "$costs"
}

# seed_test_times <build dir> <table>: a build folder whose tests have not run
# yet (a fresh clone's) takes the times of tests/times/<table>.txt for them,
# so that ctest starts the longest tests first. With no times it starts them
# in the order they were added, and the last ones added (the Link's, the
# Deck's, the phone's, most of them waiting on a network) then ran at the end
# of the two-processor native run with too few others to fill the
# processors. ctest adds each run's times to the folder's record.
seed_test_times() {
  local costs=$1/Testing/Temporary/CTestCostData.txt table=$ROOT/tests/times/$2.txt
  [ ! -f "$costs" ] && [ -f "$table" ] || return 0
  mkdir -p "$(dirname "$costs")"
  awk '!/^#/ && NF == 2 { print $1, 1, $2 }' "$table" > "$costs"
}

# cpu_list <list>: the processors of taskset's list ("0-3,8"), one a line.
cpu_list() {
  local range IFS=,
  for range in $1; do
    if [[ $range == *-* ]]; then seq "${range%-*}" "${range#*-}"; else echo "$range"; fi
  done
}

if [ -z "${KORVEL_SKIP_DEPS:-}" ]; then
  begin "packages"
  bash "$ROOT/scripts/install-deps.sh"
  end
fi

export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/korvel-ccache}
export CCACHE_BASEDIR="$ROOT"
# The build folder is left out of the cache key, so a clone in another folder
# reuses what an earlier one compiled (its debug information then names that
# folder).
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
mkdir -p "$CCACHE_DIR"

# SDL3, built once into the dependency cache outside the clone.
begin "SDL3"
SDL3_PREFIX=$(bash "$ROOT/scripts/fetch-sdl3.sh")
end

# The test builds keep line tables and function names (what stack traces,
# the sanitizers' reports and their suppressions read) but not the full debug
# information, which took more than half of each test program's compile time.
DEBUG_INFO=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
# The sanitizer builds load the QML documents as text instead of compiling
# them again (the native build's tests run them compiled).
SANITIZER_OPTS=("${DEBUG_INFO[@]}" -DKORVEL_QML_CACHEGEN=OFF)
# The address and undefined-behaviour sanitizer build optimises less: with
# their checks a file took four and a half times its native compile time at
# -O2, and at -O1 that build took 1131 processor-seconds from an empty cache
# against 1626, while its tests took the same processor time (883 s against
# 894 s: most of it is in libraries built without the checks).
ASAN_OPTS=("${SANITIZER_OPTS[@]}" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")

# The benchmark programs, which no test runs, are built after the rest,
# beside the tests (see the later builds below): about 160 processor-seconds
# from an empty compiler cache, 40 from a full one.
begin "native build"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${DEBUG_INFO[@]}" \
  -DKORVEL_SDL3_PREFIX="$SDL3_PREFIX" -DKORVEL_BENCHMARKS_IN_ALL=OFF
cmake --build "$BUILD" -j "$JOBS"
end

# The later builds: the benchmark programs, the sanitizer builds and the
# Windows build of the platform layer. Each takes its job count.
CAPTURE_TESTS=(korvel_capture_tests korvel_export_tests korvel_export_app_tests korvel_export_session_tests
  korvel_export_mic_tests korvel_capture_test_game)
ASAN_BUILD=${KORVEL_ASAN_BUILD_DIR:-$ROOT/build-asan}
TSAN_BUILD=${KORVEL_TSAN_BUILD_DIR:-$ROOT/build-tsan}
build_asan() {
  cmake -S "$ROOT" -B "$ASAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_SANITIZE=address,undefined \
    "${ASAN_OPTS[@]}" -DKORVEL_SDL3_PREFIX="$SDL3_PREFIX" &&
  cmake --build "$ASAN_BUILD" -j "$1" --target korvel korvel_test_game korvel_app_tests korvel_app_process_tests \
    korvel_app_linux_tests korvel_platform_tests korvel_platform_linux_tests korvel_window_system_linux_tests \
    korvel_testgame korvel_test_tone korvel_fake_netsh korvel_gamepad_tests korvel_gamepad_session_tests \
    korvel_gallery_tests korvel_app_audiocards_tests korvel_outputaudio_tests korvel_outputaudio_session_tests \
    korvel_accounts_tests korvel_accounts_process_tests korvel_credential_probe korvel_signin_tests korvel_upload_tests \
    korvel_accounts_live_tests \
    korvel_deck_tests korvel_deck_program_tests korvel_deckpreview_tests korvel_deckpreview_pipeline_tests \
    korvel_deckfileshare_tests \
    korvel_live_chat_tests korvel_live_twitch_tests korvel_live_discord_tests \
    korvel_golive_tests korvel_golive_ingest_tests korvel_linkcam_tests \
    test_link_rtc_cleanup test_netbed test_dasminlink \
    "${CAPTURE_TESTS[@]}"
}
build_tsan() {
  cmake -S "$ROOT" -B "$TSAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_SANITIZE=thread \
    "${SANITIZER_OPTS[@]}" -DKORVEL_SDL3_PREFIX="$SDL3_PREFIX" &&
  cmake --build "$TSAN_BUILD" -j "$1" --target korvel_window_system_linux_tests korvel_testgame "${CAPTURE_TESTS[@]}" \
    korvel_segmenter_tests korvel_facetracker_tests korvel_framegen_tests korvel_linksession_tests test_linkvoice \
    test_linkinput test_linkinput_x11 test_linkpacer \
    korvel_cover_cutout_tests korvel_cover_cutout_missing_tests korvel_deckpreview_tests \
    korvel_deckpreview_pipeline_tests korvel_deckfileshare_tests test_dasminlink
}
build_benchmarks() {
  cmake --build "$BUILD" -j "$1" --target bench/all
}
build_windows() {
  cmake -S "$ROOT" -B "$WINBUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEL_PLATFORM_ONLY=ON \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" &&
  cmake --build "$WINBUILD" -j "$1"
}
# The benchmark programs come last, after every build that a test phase
# waits for (from an empty compiler cache, built first, they held the address
# sanitizer build back by most of the native test phase).
LATER_BUILDS=()
[ -n "${KORVEL_SKIP_SANITIZERS:-}" ] || LATER_BUILDS+=("build_asan:address and undefined-behaviour sanitizer build"
  "build_tsan:thread sanitizer build")
[ -n "${KORVEL_SKIP_WINDOWS:-}" ] || LATER_BUILDS+=("build_windows:Windows build")
LATER_BUILDS+=("build_benchmarks:benchmark programs")

# The later builds run one after the other beside the native tests, at the
# scheduler's idle priority and the disk's idle class: they take only the
# processor time the tests leave (many tests wait on a desktop, a network or
# a clock for much of their run), and a test that wants a processor has it at
# once. A build's output goes to its log, printed where its phase would have
# run (await_build); the summary gives its own time and how long the tests'
# phases then waited for it. As many compile jobs as processors, fewer when
# the memory would not hold them beside the tests (about 2 GB a job).
BUILDS_DIR=$LOGS/builds
mkdir -p "$BUILDS_DIR"
later_builds_pid=
start_later_builds() {
  [ "${#LATER_BUILDS[@]}" -gt 0 ] || return 0
  local jobs=$JOBS mem_jobs
  mem_jobs=$(awk '/^MemAvailable:/ {print int($2 / 2097152)}' /proc/meminfo)
  [ "${mem_jobs:-1}" -ge 1 ] || mem_jobs=1
  [ "$jobs" -le "$mem_jobs" ] || jobs=$mem_jobs
  local cpus=${1:-}
  (
    # This shell and everything it starts take the idle classes (and the
    # processors, when given: start_later_builds [taskset's list]).
    chrt --idle -p 0 $BASHPID > /dev/null 2>&1 || renice -n 19 -p $BASHPID > /dev/null
    ionice -c 3 -p $BASHPID > /dev/null 2>&1 || true
    [ -z "$cpus" ] || taskset -p -c "$cpus" $BASHPID > /dev/null
    for entry in "${LATER_BUILDS[@]}"; do
      fn=${entry%%:*}
      name=${entry#*:}
      date +%s > "$BUILDS_DIR/$name.start"
      rc=0
      "$fn" "$jobs" > "$BUILDS_DIR/$name.log" 2>&1 || rc=$?
      date +%s > "$BUILDS_DIR/$name.end"
      echo "$rc" > "$BUILDS_DIR/$name.rc"
      [ "$rc" -eq 0 ] || exit "$rc"
    done
  ) < /dev/null &
  later_builds_pid=$!
}
# await_build <name>: waits for that build (started beside the tests, or run
# here if it was not), prints its output and adds its phase to the summary;
# a failed build ends the script as it would have in its own phase.
await_build() {
  local name=$1 fn entry waited_from
  if [ -z "$later_builds_pid" ]; then
    for entry in "${LATER_BUILDS[@]}"; do [ "${entry#*:}" = "$name" ] && fn=${entry%%:*}; done
    begin "$name"
    "$fn" "$JOBS"
    end
    return
  fi
  echo "== $name (beside the native tests)"
  waited_from=$(date +%s)
  while [ ! -f "$BUILDS_DIR/$name.rc" ]; do
    if ! kill -0 "$later_builds_pid" 2> /dev/null && [ ! -f "$BUILDS_DIR/$name.rc" ]; then
      echo "the later builds ended before $name" >&2
      exit 1
    fi
    sleep 1
  done
  cat "$BUILDS_DIR/$name.log"
  local took waited
  took=$(($(cat "$BUILDS_DIR/$name.end") - $(cat "$BUILDS_DIR/$name.start")))
  waited=$(($(date +%s) - waited_from))
  PHASES+=("$(printf '%6d s  %s (beside the tests; %d s waited for it)' "$took" "$name" "$waited")")
  local rc
  rc=$(cat "$BUILDS_DIR/$name.rc")
  if [ "$rc" -ne 0 ]; then
    echo "$name failed ($rc)" >&2
    exit "$rc"
  fi
}

begin "native tests"
seed_test_times "$BUILD" native
# The sync tests (label "timing") measure picture and sound to a frame and
# run one at a time in a desktop of their own. On a machine with enough
# processors they run beside the rest, on six processors kept for them, while
# the other desktops share the others (at most one job a processor);
# otherwise they run first, alone. Where they run beside the rest, the QML
# tests follow them on their processors once they are done (one job a
# processor there too), so that those processors don't stand idle while the
# rest is still running.
# Left out: the capture window's sync test with a 1920x1080 game. The
# software renderer here draws the capture window at about 48 frames a second
# at that size, too few for every flash to reach the file within a frame of
# its click (run it by hand: ctest -R AvSyncWindowPath).
TIMING=(-L '^timing$' -E 'AvSyncWindowPath\.RecordingIsInStep/1920x1080')
REST=(-LE '^timing$')
QML=(-L '^qml$' -LE '^timing$')
REST_BUT_QML=(-LE '^(timing|qml)$')
TIMING_CPUS=6
mapfile -t CPUS < <(cpu_list "$(awk '/^Cpus_allowed_list:/ {print $2}' /proc/self/status)")
# Packing (fewer than twelve processors, unless KORVEL_TEST_JOBS gives the
# number or KORVEL_PACK_TESTS=0): the native tests other than the sync tests
# ask for their processor shares (tests/processor-shares.txt), and the run
# has twice the processors' worth of them, up to three tests a processor. Of
# the tests that ask for two processors whole, one for each two processors
# runs at once (the resource "whole", scripts/test-desktops.sh), at a raised
# priority (scripts/in-desktop.sh): the lighter tests beside it take what it
# leaves. Most tests wait on a clock, a desktop or a network for part of
# their run, and a share is a test's average: on two processors (the runs
# two or three at once, each on two processors of its own), one test a
# processor took 2134 s and left the processors idle for much of it; three
# tests on two 1905 s; packed to one and a half times the processors' worth
# 1626 s, and again 1539 s against 1308 s packed as now, every test passing
# on its first try each way. (Packed to twice the processors' worth without
# the resource "whole", two of those tests shared the two processors, and one
# of them needed a second try; packed to the processors' worth alone it was no
# sooner than one a processor.) The address sanitizer's tests are not packed
# (below).
# The tests that ask for two processors go first (cmake/KorvelTesting.cmake):
# in ctest's own order most of them came last, one at a time; in a build
# folder with no earlier times the same run took 1846 s in that order and
# 1456 s with them first (two runs at once, each on two processors of its
# own).
PACK_JOBS=$TEST_JOBS
PACK_SLOTS=
WHOLE_SLOTS=
if [ "${KORVEL_PACK_TESTS:-1}" != 0 ] && [ -z "${KORVEL_TEST_JOBS:-}" ] && [ "${#CPUS[@]}" -lt 12 ]; then
  PACK_JOBS=$((3 * TEST_JOBS))
  PACK_SLOTS=$((200 * ${#CPUS[@]}))
  WHOLE_SLOTS=$((${#CPUS[@]} / 2))
  [ "$WHOLE_SLOTS" -ge 1 ] || WHOLE_SLOTS=1
fi
if [ "$TEST_JOBS" -ge 2 ] && [ "${#CPUS[@]}" -ge $((2 * TIMING_CPUS)) ]; then
  timing_cpus=$(IFS=,; echo "${CPUS[*]:0:TIMING_CPUS}")
  rest_cpus=$(IFS=,; echo "${CPUS[*]:TIMING_CPUS}")
  qml_jobs=$TIMING_CPUS
  [ "$qml_jobs" -le "$TEST_JOBS" ] || qml_jobs=$TEST_JOBS
  (
    rc=0
    run_tests "native timing tests" "$BUILD" 1 --cpus "$timing_cpus" --sync --quiet -- "${TIMING[@]}" || rc=1
    run_tests "native QML tests" "$BUILD" "$qml_jobs" --cpus "$timing_cpus" --quiet -- "${QML[@]}" || rc=1
    exit $rc
  ) &
  timing_pid=$!
  # Their logs took the next two numbers in the background.
  LOG_INDEX=$((LOG_INDEX + 2))
  # No more jobs than processors left for them (the tests were measured
  # with one job a processor; beyond that the timers of the busier ones slip).
  rest_jobs=$((TEST_JOBS - 1))
  [ "$rest_jobs" -le $((${#CPUS[@]} - TIMING_CPUS)) ] || rest_jobs=$((${#CPUS[@]} - TIMING_CPUS))
  # The later builds stay off the sync tests' processors.
  start_later_builds "$rest_cpus"
  run_tests "native tests" "$BUILD" "$rest_jobs" --cpus "$rest_cpus" -- "${REST_BUT_QML[@]}" || status=1
  wait $timing_pid || status=1
  echo "== native timing tests, then the QML tests (processors $timing_cpus)"
  print_log "native timing tests"
  print_log "native QML tests"
else
  # The sync tests run alone, before the later builds start: in a run on two
  # processors with those builds beside them at idle priority (compiles and
  # links from a warm compiler cache), two of the seven failed their first
  # try, a flash reaching the file 33 and 37 ms from its click where they
  # allow 27 ms.
  run_tests "native timing tests" "$BUILD" 1 --sync -- "${TIMING[@]}" || status=1
  start_later_builds
  # Then the rest, packed on a machine of fewer than twelve processors (see
  # above), the tests that ask for two processors first.
  if [ -n "$PACK_SLOTS" ]; then
    KORVEL_TESTS_WHOLE_FIRST=1 KORVEL_CPU_SLOTS=$PACK_SLOTS KORVEL_WHOLE_SLOTS=$WHOLE_SLOTS KORVEL_WHOLE_NICE=-5 \
      run_tests "native tests" "$BUILD" "$PACK_JOBS" -- \
      "${REST[@]}" || status=1
    forget_raised_costs "$BUILD"
  else
    run_tests "native tests" "$BUILD" "$PACK_JOBS" -- "${REST[@]}" || status=1
  fi
fi
end

# run_windows_tests [--quiet]: the Windows build's tests under Wine, one
# desktop, with its own Wine prefix and server, per test program.
run_windows_tests() {
  . "$ROOT/scripts/wine-prefix.sh" # the settings; each desktop has its own prefix
  local win_tests
  win_tests=$(ctest --test-dir "$WINBUILD" -N | awk '/^Total Tests:/ {print $3}')
  [ "${win_tests:-0}" -ge 1 ] || win_tests=1
  [ "$win_tests" -le "$TEST_JOBS" ] || win_tests=$TEST_JOBS
  run_tests "Windows tests" "$WINBUILD" "$win_tests" --wine "$@"
}
wine_beside_pid=

if [ -z "${KORVEL_SKIP_SANITIZERS:-}" ]; then
  # The thread sanitizer's tests wait on their clocks, desktops and networks
  # for most of their run, and nothing runs beside them: on two processors,
  # one test a processor kept them busy for 45 % of that phase. On a machine
  # with fewer processors than the sync tests' own six and as many again,
  # that phase runs three times as many tests as processors, unless
  # KORVEL_TEST_JOBS gave the number (on two processors its 394 tests after
  # the 9:16 recordings took 146 s that way against 176 s with four at a time,
  # every test first try each way), and the address sanitizer's phase twice
  # as many: on two processors (two runs at once, two processors each) four
  # at a time took 560 s against 679 s with three, every test passing on
  # its first try each way, and a second run of four took 573 s, again first
  # try; the processors stayed about two thirds busy either way. With the
  # thread sanitizer's tests beside them (two at a time) both phases took
  # 732 s in all against 777 s one after the other, and two address
  # sanitizer tests needed a second try: they run one after the other.
  # (Packed by the native tests' shares, a 9:16 recording failed every try:
  # under this sanitizer a test takes about twice the processor time it
  # takes in the native build.)
  TSAN_JOBS=$TEST_JOBS
  ASAN_JOBS=$TEST_JOBS
  if [ -z "${KORVEL_TEST_JOBS:-}" ] && [ "${#CPUS[@]}" -lt $((2 * TIMING_CPUS)) ]; then
    TSAN_JOBS=$((3 * TEST_JOBS))
    ASAN_JOBS=$((2 * TEST_JOBS))
  fi
  # What the sanitizers are told to overlook, each entry with its reason: only
  # third-party code they cannot see into.
  SUPPRESSIONS=$ROOT/tests/sanitizers
  # The sanitizer builds load the QML documents as text (see SANITIZER_OPTS),
  # and every program start in a home of its own compiled them again: a
  # start in the tray took a fifth less processor time with the compiled
  # documents kept. Each sanitizer phase keeps one cache of them for all its
  # tests, as a user's cache keeps it between starts (the engine writes each
  # file whole and renames it into place, so tests running at once are safe).
  # Not in the native phase, whose documents are compiled into the program.
  mkdir -p "$LOGS/qml-cache-asan" "$LOGS/qml-cache-tsan"

  # The controller, the platform layer, the gamepad reader, the capture path
  # (recorder, capture to file, end to end in a desktop), the output-audio
  # monitor, the gallery's catalogue with its thumbnail jobs, the credential
  # store and the connected accounts, the Deck server with its mutation run,
  # the live chat and Discord presence, the microphone card on the real
  # controller and a test microphone, the WebRTC library's clean-up with a
  # connection open, the test bed's own clean-up when a program dies, and the
  # Link's friends with their video taps under the
  # address and undefined-behaviour sanitizers, start-up to shutdown
  # included, with leak detection. Of the Link's host object only the
  # friends' seats and the video taps run here (the rest of that program is
  # left out by its name). Not yet the WebRTC library's tests as the Link uses
  # it (test_link_rtc): in this build, now and then, OpenSSL blocks that
  # GStreamer's DTLS made are left unreachable when the program ends, and
  # GStreamer's SCTP decoder aborts on data for a new stream while its
  # association is not yet up; both still to be found.
  await_build "address and undefined-behaviour sanitizer build"
  begin "address and undefined-behaviour sanitizer tests"
  seed_test_times "$ASAN_BUILD" address-sanitizer
  # Mesa's software GL driver is unloaded when the program closes its display
  # and keeps two small blocks of its own until then; once it is gone the leak
  # check finds them with no module to name (nor to suppress). Loaded from the
  # start, the driver stays until the process ends like every other library,
  # and what it keeps is seen as its own.
  GL_DRIVER=/usr/lib/$(gcc -print-multiarch)/dri/swrast_dri.so
  [ -f "$GL_DRIVER" ] || GL_DRIVER=
  # The same for the software Vulkan driver: the Vulkan loader unloads it with
  # the last instance (the frame generator's, each time it stops), and what
  # its one-time start keeps is then left with no module to name (Qt's media
  # back end kept it loaded while it started with the controller; it starts
  # at first use now).
  VK_DRIVER=/usr/lib/$(gcc -print-multiarch)/libvulkan_lvp.so
  if [ -f "$VK_DRIVER" ]; then GL_DRIVER=${GL_DRIVER:+$GL_DRIVER:}$VK_DRIVER; fi
  # intercept_tls_get_addr=0: the runtime's interceptor misreads a thread's
  # dynamic TLS block that starts 16 bytes into a page, and the leak check at
  # a program's end then faults ("Tracer caught signal 11"); the program
  # itself sets it too (app/processend.cpp), every test program gets it here.
  asan_link_left_out='^Link(Host|Channels|Handover|HandoverPeers|Stats|Stage|Peers)Test\.'
  asan_link_left_out+='|^Link(OfferFilter|PadParse|Orientation|CamPicture|ControlParts)\.'
  QML_DISK_CACHE_PATH=$LOGS/qml-cache-asan \
  LD_PRELOAD=${GL_DRIVER}${LD_PRELOAD:+:$LD_PRELOAD} \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0:intercept_tls_get_addr=0 \
    LSAN_OPTIONS="suppressions=$SUPPRESSIONS/lsan.supp:print_suppressions=0" \
    run_tests "address sanitizer tests" "$ASAN_BUILD" "$ASAN_JOBS" -- \
    -L "^(app|linux|linux-winsys|platform|capture|inputs|gallery|accounts|deck|live|linkcam|rtc|link)$" \
    -E "_NOT_BUILT|$asan_link_left_out" || status=1
  end

  # Under the thread sanitizer: the capture path (recorder, capture to file,
  # end to end), the window system, whose tables are reached from the GUI
  # thread and others, the facecam's segmenter and face tracker with their
  # worker threads, the cover maker's person cut-out on the segmenter, the
  # frame generator, whose requests come from any thread, and the Link's
  # session bridge, whose hooks are called from the virtual pad's and the
  # voice output's threads, the Deck preview's encoder tap (fed on the
  # recorder's thread, encoding on its own) and the Deck file share's reader
  # (its queue filled on the channel's thread). Not the cover renderer's side-by-side renders: they reach Qt's
  # own painting threads and FFmpeg's decoding threads, whose locks this
  # build cannot see (every report lies inside those libraries).
  # die_after_fork=0: Qt starts child processes with clone(CLONE_VM |
  # CLONE_VFORK), which the sanitizer takes for a fork of the multi-threaded
  # parent, after which it would refuse the parent's next thread; the child
  # only calls exec.
  await_build "thread sanitizer build"
  begin "thread sanitizer tests"
  seed_test_times "$TSAN_BUILD" thread-sanitizer
  # Left out for now: the tests that bring up the output-audio monitor's
  # worker thread (the controller's) or Qt Multimedia's microphone input. They
  # hand over through GLib's event dispatcher and libpulse's mainloop, whose
  # order this build cannot see (reports inside those libraries on both
  # sides); they run in the other phases.
  # Of the Link's host object against real friends the voices test, whose
  # sound crosses the recorder's thread, the friends' tracks and this PC's
  # voice output at once, up to Link off while this PC still plays, and the
  # friends' seats with the video taps (each tier's encoder thread fed on the
  # recorder's, stop() with three taps); every other test of that program is
  # left out by its name. Not the WebRTC library's own tests (label rtc):
  # GStreamer hands its buffers, messages and threads on under GLib's locks,
  # futexes this build cannot see: their reports lie inside GStreamer, GLib,
  # libnice and OpenSSL on both sides, or between a read of ours of what
  # GStreamer handed over (a bus message, a buffer's bytes, a bus watch's
  # data that GLib frees after its last dispatch) and its making on
  # GStreamer's threads.
  link_left_out='^Link(Host|Channels|Handover|HandoverPeers|Stats|Stage)Test\.|^LinkPeersTest\.([^V]|V[^o])'
  link_left_out+='|^Link(OfferFilter|PadParse|Orientation|CamPicture|ControlParts)\.'
  tsan_labels=(-L "^(capture|linux-winsys|facecam|link|cutout|deck)$")
  tsan_left_out="_NOT_BUILT|^ExportController\.|^SessionCapture\.(RecordsTheMicrophoneOnItsOwnTrack|NoMicrophoneWithMicAudioOff)$"
  tsan_left_out+="|^GameSound/MicOnItsOwnClock\.|$link_left_out"
  # The sanitizer keeps four times its usual history of each thread's
  # accesses: with the default, the other side of a report in a run on two
  # processors (a posted call's block freed on the main thread, written by
  # the recorder's thread) had no stack left, so no suppression could match
  # it and nothing told where it came from.
  export TSAN_OPTIONS="suppressions=$SUPPRESSIONS/tsan.supp:die_after_fork=0:history_size=4"
  export QML_DISK_CACHE_PATH=$LOGS/qml-cache-tsan
  if [ "$TSAN_JOBS" -gt "$TEST_JOBS" ]; then
    # Where the phase runs several tests a processor, the 9:16 recordings run
    # first, one a processor: their window draws and their encoder encodes
    # in real time, and beside three other sanitized tests on two
    # processors a 120 fps file kept 17 to 45 of its 240 pictures.
    run_tests "thread sanitizer 9:16 recordings" "$TSAN_BUILD" "$TEST_JOBS" -- "${tsan_labels[@]}" \
      -R '^VerticalRecording\.' -E "$tsan_left_out" || status=1
    tsan_left_out+='|^VerticalRecording\.'
  fi
  # Where this phase runs several tests a processor, the Windows tests run
  # beside it, from when the Windows build is done (their phase below waits
  # for them): the thread sanitizer's tests wait on their clocks, desktops
  # and networks, and on two processors they left about a third of the
  # processors' time idle.
  if [ -z "${KORVEL_SKIP_WINDOWS:-}" ] && [ -n "$later_builds_pid" ] && [ "$TSAN_JOBS" -gt "$TEST_JOBS" ]; then
    (
      while [ ! -f "$BUILDS_DIR/Windows build.rc" ]; do
        kill -0 "$later_builds_pid" 2> /dev/null || [ -f "$BUILDS_DIR/Windows build.rc" ] || exit 1
        sleep 1
      done
      [ "$(cat "$BUILDS_DIR/Windows build.rc")" -eq 0 ] || exit 1
      unset TSAN_OPTIONS QML_DISK_CACHE_PATH
      date +%s > "$BUILDS_DIR/Windows tests.start"
      rc=0
      run_windows_tests --quiet || rc=1
      date +%s > "$BUILDS_DIR/Windows tests.end"
      exit $rc
    ) &
    wine_beside_pid=$!
    # Its log took the next number in the background.
    LOG_INDEX=$((LOG_INDEX + 1))
  fi
  run_tests "thread sanitizer tests" "$TSAN_BUILD" "$TSAN_JOBS" -- "${tsan_labels[@]}" -E "$tsan_left_out" || status=1
  unset TSAN_OPTIONS QML_DISK_CACHE_PATH
  end
fi

if [ -z "${KORVEL_SKIP_WINDOWS:-}" ]; then
  await_build "Windows build"
  if [ -n "$wine_beside_pid" ]; then
    echo "== Windows tests under Wine (beside the thread sanitizer tests)"
    waited_from=$(date +%s)
    wait "$wine_beside_pid" || status=1
    print_log "Windows tests"
    if [ -f "$BUILDS_DIR/Windows tests.end" ]; then
      PHASES+=("$(printf '%6d s  %s (beside the thread sanitizer tests; %d s waited for them)' \
        $(($(cat "$BUILDS_DIR/Windows tests.end") - $(cat "$BUILDS_DIR/Windows tests.start"))) \
        "Windows tests under Wine" $(($(date +%s) - waited_from)))")
    fi
  else
    begin "Windows tests under Wine"
    run_windows_tests || status=1
    end
  fi
fi

await_build "benchmark programs"

exit $status
