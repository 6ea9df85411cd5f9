#!/usr/bin/env bash
# scripts/test's count of each suite's tests, from the summary lines of its log:
#   test_command_test.sh SOURCE_DIR
set -euo pipefail
src="$(cd "$1" && pwd)"
. "$(dirname "${BASH_SOURCE[0]}")/support/script_support.sh"
# The function as scripts/test has it.
eval "$(sed -n '/^count_tests() {/,/^}/p' "$src/scripts/test")"
declare -F count_tests >/dev/null || fail "no count_tests in scripts/test"

# check "RAN FAILED" LOG_LINE...
failures=0
check() {
  local want="$1"; shift
  printf '%s\n' "$@" >"$tmp/log"
  local got
  got="$(count_tests "$tmp/log")"
  if [ "$got" != "$want" ]; then
    echo "FAIL: wanted \"$want\", got \"$got\" from:"
    sed 's/^/    /' "$tmp/log"
    failures=$((failures + 1))
  fi
}
check "215 0" "100% tests passed, 0 tests failed out of 215"
check "9 2" "78% tests failed, 2 tests failed out of 9"
check "57 0" "[  PASSED  ] 57 tests."
check "3 3" "[  FAILED  ] 3 tests, listed below:"
check "183 0" "183 passed in 41.20s"
check "5 1" "====== 4 passed, 1 failed in 1.02s ======"
# Past a minute, as on a busy machine, pytest adds the time in hours, minutes and seconds.
check "188 0" "188 passed in 146.13s (0:02:26)"
check "7 2" "=== 5 passed, 2 failed in 3601.00s (1:00:01) ==="
check "- 0" "no summary here"
[ "$failures" = 0 ] || exit 1
echo "ok: every summary line counted"
