#!/usr/bin/env bash
# The units' check on units whose memory ceiling is no ceiling: each row copies the shipped
# units, sets one unit's MemoryMax= to the row's value and runs the check on the copy, which
# must fail, saying that unit's line.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
units="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failed=0
# unit | MemoryMax= value | the line the check says
rows=(
  "UlvorlinkAgent.service|1T|UlvorlinkAgent.service: MemoryMax=1T is above 2048M, 4 times its floor, and bounds nothing"
  "talv-sdk-host.service|1T|talv-sdk-host.service: MemoryMax=1T is above 1024M, 4 times its floor, and bounds nothing"
  "talv-sdk-host.service|3G|talv-sdk-host.service: MemoryMax=3G is above 1024M, 4 times its floor, and bounds nothing"
  "UlvorlinkAgent.service|infinity|UlvorlinkAgent.service: MemoryMax=infinity is no size of at least 512M"
  "UlvorlinkAgent.service|9223372036854775807T|UlvorlinkAgent.service: MemoryMax=9223372036854775807T is no size of at least 512M"
)
for row in "${rows[@]}"; do
  IFS='|' read -r unit value line <<<"$row"
  rm -rf "$scratch/units"
  mkdir "$scratch/units"
  cp "$units"/*.service "$scratch/units/"
  sed -i "s/^MemoryMax=.*/MemoryMax=$value/" "$scratch/units/$unit"
  status=0
  said="$(bash "$here/verify_units.sh" "$scratch/units" 2>&1)" || status=$?
  if [ "$status" -eq 0 ] || ! grep -qxF "$line" <<<"$said" || ! grep -qxF "$unit: FAILED" <<<"$said"; then
    echo "MemoryMax=$value in $unit: the check exited $status and said:"
    echo "$said"
    failed=1
  else
    echo "MemoryMax=$value in $unit: refused"
  fi
done
exit $failed
