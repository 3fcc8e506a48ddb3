#!/usr/bin/env bash
# Times whole runs of the utility, standard output to /dev/null and one key on standard
# input, on generated user files with about 2 % repeated numbers.
#   bench/time_runs.sh <build-dir> [records ...]    (default: 10000 100000 1000000 8388607)
# Needs GNU time at /usr/bin/time; builds bench/make_users and bench/host_floor in the build
# directory when they are not there (they need no Google Benchmark). Use a Release build.
# Prints, per size, the best wall time of the repeats, CPU times, peak memory and pairs, and
# the best time of the same file-system calls made alone (bench/host_floor); then how the
# time grew from one size to the next, where both runs took long enough to be timed.
set -euo pipefail

build=$(cd "${1:?usage: time_runs.sh <build-dir> [records ...]}" && pwd)
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000 1000000 8388607)
binary=$build/kelpair
make_users=$build/bench/make_users
host_floor=$build/bench/host_floor
[ -x "$make_users" ] && [ -x "$host_floor" ] ||
  cmake --build "$build" --target make_users host_floor >/dev/null
for tool in "$binary" "$make_users" "$host_floor" /usr/bin/time; do
  [ -x "$tool" ] || { echo "missing: $tool" >&2; exit 1; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kelpair-timing-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bbs/MWORK" "$scratch/work"
printf '%s\r\n' "$scratch/bbs" > "$scratch/work/KELVANE.CFG"
printf 'k' > "$scratch/key"

printf '%10s %9s %9s %9s %10s %8s %13s\n' records wall_s user_s sys_s peak_MB pairs host_calls_s
declare -A best
for records in "${sizes[@]}"; do
  "$make_users" "$records" "$scratch/bbs/MWORK/USERS.DAT" 2
  repeats=3
  [ "$records" -le 1000000 ] || repeats=1
  best_wall=
  for ((i = 0; i < repeats; i++)); do
    rm -f "$scratch/work/TWINREP.LST" "$scratch/work/TWINREP.BAK"
    (cd "$scratch/work" && KELPAIR_DRIVE_C=/ /usr/bin/time -o "$scratch/time" -f '%e %U %S %M' \
      "$binary" < "$scratch/key" > /dev/null)
    read -r wall user sys peak < "$scratch/time"
    if [ -z "$best_wall" ] || awk "BEGIN { exit !($wall < $best_wall) }"; then
      best_wall=$wall best_user=$user best_sys=$sys best_peak=$peak
    fi
  done
  pairs=0
  if [ -f "$scratch/work/TWINREP.LST" ]; then
    pairs=$(grep -c '^DUPLICATE NUMBERS FOUND' "$scratch/work/TWINREP.LST" || true)
  fi
  best_floor=
  mkdir -p "$scratch/floor"
  for ((i = 0; i < repeats; i++)); do
    floor=$("$host_floor" "$scratch/bbs/MWORK/USERS.DAT" "$scratch/floor" |
      awk '{ for (i = 1; i < NF; i++) if ($i == "alone") print $(i + 1) }')
    if [ -z "$best_floor" ] || awk "BEGIN { exit !($floor < $best_floor) }"; then
      best_floor=$floor
    fi
  done
  printf '%10s %9s %9s %9s %10.1f %8s %13s\n' "$records" "$best_wall" "$best_user" "$best_sys" \
    "$(awk "BEGIN { print $best_peak / 1024 }")" "$pairs" "$best_floor"
  best[$records]=$best_wall
done
rm -f "$scratch/bbs/MWORK/USERS.DAT"

# GNU time gives hundredths of a second: a run shorter than a tenth is no measure of growth.
previous=
for records in "${sizes[@]}"; do
  if [ -n "$previous" ] &&
    awk "BEGIN { exit !(${best[$previous]} >= 0.1 && ${best[$records]} >= 0.1) }"; then
    awk "BEGIN { printf \"%d to %d records: %.1f times the users took %.1f times as long\n\", \
      $previous, $records, $records / $previous, ${best[$records]} / ${best[$previous]} }"
  fi
  previous=$records
done
