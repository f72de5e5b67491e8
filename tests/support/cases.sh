# The cases of a shell suite, each a test of its own. Sourced by the suites.
#
# A suite defines its cases as functions `case_NAME() {` (at the start of a line: CMake
# reads the names from there, see cmake/ScriptCases.cmake), what every case needs in a
# function `setup`, counts its mistakes with `fail` in `failures`, and ends with
#   run_cases SCRATCH [CASE [ARGUMENTS...]]
# With CASE, that case alone runs, with the ARGUMENTS, after `setup` in SCRATCH made
# afresh: CTest runs each case so, in a folder of its own. Without, every case runs in
# the order the suite defines them, each after `setup` in SCRATCH/NAME. Either way the
# case's folder is the working directory, and its full path is in `case_dir`.
# A case skips itself by exiting with 77. The exit status is 0 when every case that ran
# passed, 77 when all were skipped, 1 otherwise.

# The names of the suite's cases, in the order it defines them.
suite_cases() { sed -n 's/^case_\([A-Za-z0-9_]*\)() *{.*/\1/p' "$0"; }

# Runs one case in a fresh folder: run_case FOLDER NAME [ARGUMENTS...]
run_case() {
  local folder=$1 name=$2
  shift 2
  rm -rf "$folder" && mkdir -p "$folder" && cd "$folder" || exit 1
  case_dir=$PWD
  failures=0
  if declare -F setup > /dev/null; then setup; fi
  "case_$name" "$@"
  exit $((failures > 0))
}

run_cases() {
  local scratch=$1
  shift
  if [ $# -gt 0 ]; then
    declare -F "case_$1" > /dev/null || { echo "FAIL: $0 has no case named '$1'"; exit 1; }
    (run_case "$scratch" "$@")
    local status=$?
    [ $status -eq 0 ] && echo "passed"
    exit $status
  fi
  local name status passed=0 skipped=0 failed=""
  for name in $(suite_cases); do
    (run_case "$scratch/$name" "$name")
    status=$?
    case $status in
      0) passed=$((passed + 1)) ;;
      77) skipped=$((skipped + 1)) ;;
      *) failed="$failed $name" ;;
    esac
  done
  if [ -n "$failed" ]; then
    echo "FAIL:$failed"
    exit 1
  fi
  echo "$passed passed, $skipped skipped"
  [ $passed -gt 0 ] || [ $skipped -eq 0 ] || exit 77
  exit 0
}
