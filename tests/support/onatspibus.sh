#!/usr/bin/env bash
# Runs a test program on a virtual display (Xvfb) with the accessibility bus
# up, so that Qt's bridge is active and raises its events: the offscreen
# platform has no bridge. Usage: onatspibus.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
work=$(mktemp -d)
pids=()
source "$(dirname "$0")/xvfb.sh"
source "$(dirname "$0")/atspi.sh"
trap end_work EXIT

start_xvfb "$work" || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
start_atspi_bus "$work" || { echo "the AT-SPI bus did not start: $(cat "$work/atspi.log")" >&2; exit 1; }
status=0
QT_QPA_PLATFORM=xcb "$@" || status=$?
exit "$status"
