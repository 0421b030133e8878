#!/usr/bin/env bash
# End-to-end runs of Zarvik.exe under Wine: the simulated camera on COM1, the dialog worked by the
# driver through its control ids. One scenario after another (they share COM1); prints one line per
# scenario and exits non-zero when any failed.
#
#   run-scenarios.sh ZARVIK_EXE DRIVER_EXE CAMSIM ARTIFACTS_DIR [SCENARIO...]
set -uo pipefail

ZARVIK_EXE=$1
DRIVER_EXE=$2
CAMSIM=$3
ARTIFACTS=$4
shift 4
mkdir -p "$ARTIFACTS"
ZARVIK_EXE=$(realpath "$ZARVIK_EXE") DRIVER_EXE=$(realpath "$DRIVER_EXE") ARTIFACTS=$(realpath "$ARTIFACTS")
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# Control ids of the main dialog.
BTN_OPEN=1000 CB_PORT=1001 CB_BAUD=1004 STATUS=1006 CB_NEWADDRESS=1007 BTN_MODIFY=1009
EDIT_RECEIVE=1010 BTN_QUERY=1011 EDIT_ADDRESS=1013 BTN_CLEAR=1015 BTN_HELP=1016
CAPTION='RS485串口摄像头序号修改工具v1.0'
BOX_CAPTION=Zarvik  # the executable's base name
ABOUT_CAPTION='关于 Zarvik'
SYS_ABOUT=0x0010 SC_CLOSE=0xF060
VK_ESCAPE=0x1B
HELP_TEXT='注意：\r\n1.修改后请给设备标记序号,防止序号混淆或遗忘        \r\n2.序号越往后，查询或修改的等待时间会越久!\t\t\r\n3.查询失败或修改失败，可能原因是波特率不正确或设备接触不良，\t\t\r\n  重新选择正确的波特率或拔插设备即可'
# The simulated camera's query reply at address 18: 76 12 11 00, then its version text.
QUERY_REPLY_LOG='76 12 11 00 0B 5A 52 56 4B 2D 31 20 31 2E 30 30 '
COM7_ROW=6 ADDRESS_5_ROW=5 BAUD_115200_ROW=4

# expect_out EXPECTED COMMAND ARGS: the driver command's output must come to equal EXPECTED within
# 10 s (the state of a window that has just opened may follow it: its focus, its lists).
expect_out() {
  local expected=$1 found
  shift
  if ! found=$(drive_until "$expected" 10 "$@"); then
    log "  $*: expected \"$expected\", found \"$found\""
    return 1
  fi
}

closed_state() {
  drive expect-text $BTN_OPEN '打开串口'
  drive expect-text $STATUS 'STATUS：COM Port Closed'
  drive expect-enabled $CB_PORT 1
  drive expect-enabled $CB_BAUD 1
  drive expect-enabled $BTN_QUERY 0
  drive expect-enabled $BTN_MODIFY 0
}

open_com1() {
  drive click $BTN_OPEN
  drive expect-text $STATUS 'STATUS：COM1 OPENED,38400'
  drive expect-text $BTN_OPEN '关闭串口'
  drive expect-enabled $CB_PORT 0
  drive expect-enabled $CB_BAUD 0
  drive expect-enabled $BTN_QUERY 1
  drive expect-enabled $BTN_MODIFY 1
}

# ---- scenarios (each runs under set -e in a subshell of its own) ----

scenario_start_state() {
  start_app C.UTF-8
  expect_out "$CAPTION" text 0
  expect_out "15 0 COM1" combo $CB_PORT
  expect_out "5 2 38400" combo $CB_BAUD
  expect_out "256 0 000  (0x00)" combo $CB_NEWADDRESS
  expect_out "COM15" combo-row $CB_PORT 14
  expect_out "115200" combo-row $CB_BAUD 4
  expect_out "010  (0x0A)" combo-row $CB_NEWADDRESS 10
  expect_out "255  (0xFF)" combo-row $CB_NEWADDRESS 255
  drive expect-enabled $BTN_QUERY 0
  drive expect-enabled $BTN_MODIFY 0
  drive expect-text $STATUS '当前状态'
  drive expect-text $BTN_OPEN '打开串口'
  drive expect-text $EDIT_RECEIVE ''
  drive expect-text $EDIT_ADDRESS ''
  expect_out "$BTN_OPEN" focus
  screenshot start-state
}

# The main path: open, query, modify to 5, power-on text, query again. $1: the locale.
main_path() {
  start_camsim --log "$ARTIFACTS/camera-$1-$(date +%s).log"
  start_app "$1"
  open_com1
  drive click $BTN_QUERY
  drive expect-text $STATUS '查询成功' 15000
  drive expect-text $EDIT_ADDRESS '018  (0x12)'
  drive expect-text $EDIT_RECEIVE "$QUERY_REPLY_LOG"
  drive expect-enabled $BTN_QUERY 1
  screenshot "query-$1"

  drive select $CB_NEWADDRESS $ADDRESS_5_ROW
  drive click $BTN_MODIFY
  drive expect-box "$BOX_CAPTION" '修改成功,设备已复位生效!' 20000
  drive expect-text $STATUS '修改成功'
  screenshot "modify-box-$1"
  drive press-box
  drive expect-text $STATUS '上电成功！收到Init End！' 10000

  drive click $BTN_QUERY
  drive expect-text $STATUS '查询成功' 15000
  drive expect-text $EDIT_ADDRESS '005  (0x05)'
  drive no-box 300
}
scenario_main_path_c() { main_path C.UTF-8; }
scenario_main_path_zh() {
  if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf8$'; then
    log "  the zh_CN.UTF-8 locale is not generated (scripts/install-deps.sh generates it)"
    return 1
  fi
  main_path zh_CN.UTF-8
}

# The baud rate is read from the chosen row's text.
scenario_query_at_115200() {
  start_camsim --baud 115200
  start_app C.UTF-8
  drive select $CB_BAUD $BAUD_115200_ROW
  drive click $BTN_OPEN
  drive expect-text $STATUS 'STATUS：COM1 OPENED,115200'
  drive click $BTN_QUERY
  drive expect-text $STATUS '查询成功' 15000
  drive expect-text $EDIT_ADDRESS '018  (0x12)'
}

scenario_no_camera() {
  start_camsim --truncate 0  # a camera that never answers
  start_app C.UTF-8
  open_com1
  drive click $BTN_QUERY
  drive expect-text $STATUS '正在查询...'
  drive expect-enabled $BTN_QUERY 0
  local start=$SECONDS
  drive expect-box "$BOX_CAPTION" '查询失败!' 30000
  log "  failure box after about $((SECONDS - start)) s (256 frames at 30 ms: 7.7 s)"
  drive expect-enabled $BTN_QUERY 1
  drive expect-enabled $BTN_MODIFY 1
  drive press-box
  drive no-box 500
}

scenario_unmapped_port() {
  start_app C.UTF-8
  drive select $CB_PORT $COM7_ROW
  drive click $BTN_OPEN
  drive expect-box "$BOX_CAPTION" '没有发现此串口或被占用'
  drive press-box
  drive no-box 1000
  closed_state
}

scenario_help_clear_close_while_scanning() {
  start_camsim --truncate 0
  start_app C.UTF-8
  drive click $BTN_HELP
  drive expect-text $EDIT_RECEIVE "$HELP_TEXT"
  drive click $BTN_CLEAR
  drive expect-text $EDIT_RECEIVE ''
  open_com1
  drive click $BTN_QUERY
  drive expect-text $STATUS '正在查询...'
  drive click $BTN_OPEN  # close while the scan runs
  closed_state
  drive no-box 9000      # past the end the scan would have had
  drive expect-enabled $BTN_QUERY 0 0
  drive expect-enabled $BTN_MODIFY 0 0
}

scenario_about_box() {
  start_app C.UTF-8
  drive syscommand $SYS_ABOUT
  drive expect-box "$ABOUT_CAPTION" '*'
  expect_out '确定' box-item-text 1
  screenshot about
  drive press-box 1
  drive no-box 500
  # Esc closes it too, and leaves the main dialog running.
  drive syscommand $SYS_ABOUT
  drive expect-box "$ABOUT_CAPTION" '*'
  drive key $VK_ESCAPE
  drive no-box 1000
  drive expect-text $STATUS '当前状态'
}

scenario_escape_closes_port() {
  start_camsim --watch-close
  start_app C.UTF-8
  open_com1
  mark_camera_events
  drive key $VK_ESCAPE
  drive expect-gone 10000
  if ! wait_pid_gone "$APP_PID" 10; then
    log "  Zarvik.exe is still running after Esc"
    return 1
  fi
  APP_PID=""
  expect_port_released
}

# mark_camera_events: remembers how far the camera's event lines go while the app holds the port.
mark_camera_events() {
  CAMERA_MARK=$(wc -l <"$CAMSIM_OUT")
}

# The camera (run with --watch-close) saw the other end of its pty closed after the mark.
expect_port_released() {
  local i
  for i in $(seq 100); do
    tail -n +$((CAMERA_MARK + 1)) "$CAMSIM_OUT" | grep -qx closed && return 0
    sleep 0.05
  done
  log "  the camera's pty was not closed: $(tr '\n' ' ' <"$CAMSIM_OUT")"
  return 1
}

# The close box (a system command the dialog passes on) ends the program, with the port open.
scenario_close_box_ends_process() {
  start_camsim --watch-close
  start_app C.UTF-8
  open_com1
  mark_camera_events
  drive syscommand $SC_CLOSE
  drive expect-gone 10000
  wait_pid_gone "$APP_PID" 10 || { log "  Zarvik.exe is still running after the close box"; return 1; }
  APP_PID=""
  expect_port_released
}

# ---- a lost device: the camera's pty closed ----
PORT_ERROR_CAPTION='Application Error'

# expect_port_error_box: the channel's failure box; prints its text (as the driver escapes it).
expect_port_error_box() {
  local found
  found=$(drive expect-box "$PORT_ERROR_CAPTION" '*' "${1:-20000}") || return 1
  case "$found" in
    "$PORT_ERROR_CAPTION|WARNING:  "*" Failed with the following error: "*"Port: 1"*) ;;
    *) log "  not a failure box of the port: $found"; return 1 ;;
  esac
  printf '%s\n' "${found#*|}"
}

# After the device was lost, each Query or Modify shows the failure that lost it once more (exactly
# one box, the same text), then its scan runs on into nothing and ends with its own failure box.
# $1: the failure box's text; $2: the button; $3: the operation's failure text.
operation_on_lost_device() {
  drive click "$2"
  drive expect-box "$PORT_ERROR_CAPTION" "$1" 20000
  drive press-box
  drive expect-box "$BOX_CAPTION" "$3" 20000
  drive press-box
  drive no-box 500
}

# A lost device is forgotten by closing and opening the port again: a camera then answers, no box.
reopen_finds_camera() {
  drive click $BTN_OPEN
  closed_state
  start_camsim
  open_com1
  drive click $BTN_QUERY
  drive expect-text $STATUS '查询成功' 15000
  drive expect-text $EDIT_ADDRESS '018  (0x12)'
  drive no-box 300
}

scenario_device_lost_mid_scan() {
  start_camsim --address 200  # far up the scan
  start_app C.UTF-8
  open_com1
  drive click $BTN_QUERY
  drive expect-text $STATUS '正在查询...'
  sleep 1
  stop_camsim
  local failure
  failure=$(expect_port_error_box)
  drive press-box
  drive expect-box "$BOX_CAPTION" '查询失败!' 20000  # the scan ran on into nothing
  drive press-box
  drive expect-text $STATUS "正在查询..."
  screenshot device-lost-mid-scan
  operation_on_lost_device "$failure" $BTN_MODIFY '修改失败!'
  operation_on_lost_device "$failure" $BTN_QUERY '查询失败!'
  reopen_finds_camera
}

scenario_device_lost_before_query() {
  start_camsim
  start_app C.UTF-8
  open_com1
  stop_camsim
  drive no-box 1000
  drive expect-text $STATUS 'STATUS：COM1 OPENED,38400'
  # The first send finds the device gone: the channel's own box, then the scan runs on.
  drive click $BTN_QUERY
  local failure
  failure=$(expect_port_error_box)
  drive press-box
  drive expect-box "$BOX_CAPTION" '查询失败!' 20000
  drive press-box
  operation_on_lost_device "$failure" $BTN_QUERY '查询失败!'
  reopen_finds_camera
}

ALL_SCENARIOS=(start_state main_path_c main_path_zh query_at_115200 no_camera unmapped_port
               help_clear_close_while_scanning about_box escape_closes_port close_box_ends_process
               device_lost_mid_scan device_lost_before_query)

# What the dialog showed when a scenario failed: a screenshot and its texts.
report_failure() {
  screenshot "failed-$1"
  log "  status: $(drive text $STATUS 2>&1)"
  log "  receive display: $(drive text $EDIT_RECEIVE 2>&1 | cut -c1-400)"
  [ -n "$CAMSIM_OUT" ] && [ -f "$CAMSIM_OUT" ] && log "  camera: $(tail -n 20 "$CAMSIM_OUT" | tr '\n' ' ')"
  return 0
}

run_one() {
  local name=$1
  (
    set -e
    trap 'rc=$?; set +e; [ $rc -eq 0 ] || report_failure "$name"; stop_app; stop_camsim; exit $rc' EXIT
    "scenario_$name"
  )
}

main() {
  local scenarios=("$@")
  [ ${#scenarios[@]} -gt 0 ] || scenarios=("${ALL_SCENARIOS[@]}")
  ensure_display || exit 1
  ensure_wine || { log "the Wine prefix could not be prepared"; exit 1; }
  local failed=0 name rc begin
  for name in "${scenarios[@]}"; do
    begin=$SECONDS
    run_one "$name"
    rc=$?
    if [ $rc -eq 0 ]; then
      echo "PASS $name ($((SECONDS - begin)) s)"
    else
      echo "FAIL $name ($((SECONDS - begin)) s)"
      failed=1
    fi
  done
  cleanup_env
  echo "artifacts: $ARTIFACTS"
  return $failed
}

main "$@"
