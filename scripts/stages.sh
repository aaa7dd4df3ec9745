# Sourced by scripts/test.sh: runs the test command's stages, times each,
# and prints their table when the command ends, passed or failed.
#
#   stage NAME COMMAND...        runs COMMAND as the stage NAME
#   stage_start NAME COMMAND...  starts COMMAND beside the next stages, its
#                                output kept in a file until it is waited for
#   stage_wait NAME              waits for a started stage, prints its output
#                                and fails as it failed
#
# A stage started beside others counts its own time from its start to its
# end; the table's last line is the command's time on the clock.

declare -a stage_names=() stage_times=() stage_results=()
declare -A stage_pids=() stage_logs=() stage_begins=()
stage_clock_start=$(date +%s)

stage_record() {
  stage_names+=("$1")
  stage_times+=("$2")
  stage_results+=("$3")
}

stage() {
  local name="$1"
  shift
  echo "== $name" >&2
  local begin status=0
  begin=$(date +%s)
  "$@" || status=$?
  stage_record "$name" $(($(date +%s) - begin)) "$([ "$status" -eq 0 ] && echo ok || echo "failed ($status)")"
  return "$status"
}

stage_start() {
  local name="$1"
  shift
  echo "== $name (beside the next stages)" >&2
  local log
  log=$(mktemp "${TMPDIR:-/tmp}/veltor-stage.XXXXXX")
  stage_logs[$name]="$log"
  stage_begins[$name]=$(date +%s)
  # A session of its own, so that a stop ends every process it started.
  setsid "$@" >"$log" 2>&1 &
  stage_pids[$name]=$!
}

stage_wait() {
  local name="$1" status=0
  wait "${stage_pids[$name]}" || status=$?
  echo "== $name (started beside the others): its output" >&2
  cat "${stage_logs[$name]}" >&2
  rm -f "${stage_logs[$name]}"
  stage_record "$name" $(($(date +%s) - ${stage_begins[$name]})) \
    "$([ "$status" -eq 0 ] && echo ok || echo "failed ($status)")"
  unset "stage_pids[$name]"
  return "$status"
}

stage_minutes() {
  printf '%d min %02d s' $(($1 / 60)) $(($1 % 60))
}

stage_table() {
  local name
  # A stage still running when the command ends (an earlier one failed).
  for name in "${!stage_pids[@]}"; do
    kill -- -"${stage_pids[$name]}" 2>/dev/null || true
    stage_record "$name" $(($(date +%s) - ${stage_begins[$name]})) "stopped"
    rm -f "${stage_logs[$name]}"
  done
  {
    echo
    echo "| Stage | Time | Result |"
    echo "|---|---:|---|"
    local i
    for i in "${!stage_names[@]}"; do
      echo "| ${stage_names[$i]} | $(stage_minutes "${stage_times[$i]}") | ${stage_results[$i]} |"
    done
    echo "| **the test command, on the clock** | **$(stage_minutes $(($(date +%s) - stage_clock_start)))** | |"
    echo
    echo "($(nproc) CPUs)"
  } >&2
}
trap stage_table EXIT
