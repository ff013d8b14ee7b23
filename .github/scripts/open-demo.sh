#!/usr/bin/env bash
# Starts the sample bundle as the system starts an app, through LaunchServices
# with open(1): its parent is launchd and its standard error no terminal. The
# bundle has no runtime library, so the start fails. Checks, and prints in the
# job's log:
#  1. the alert switched off (QUORVANE_NO_ALERT=true): the process ends at
#     once, with status 1, and the unified log holds the failure line as the
#     one record of that process;
#  2. the same for a failure line of 5,000 bytes, and what the unified log
#     kept of it: the record's length in bytes and its first and last bytes.
#     Apple's unified log shortens long messages, so only the record's head is
#     checked; whatever it kept is printed;
#  3. the alert allowed, with the diagnostics on (QUORVANE_DEBUG=true) and
#     the process's standard error in a file (open --stderr): the process
#     still waits for it a few seconds later, and is then ended by its process
#     id. A process that did not wait but tried the alert, as its trace line
#     of CFUserNotificationDisplayAlert's result says, ran in a session that
#     shows no alert: a warning that names the result. One that did not try,
#     or whose standard error did not reach the file, fails.
# Which way of passing the switches reaches an app that open starts is printed
# too: open --env, else launchctl setenv in the user's session.
set -euo pipefail

demo=${1:?usage: open-demo.sh <Demo.app>}
work=$(mktemp -d "${RUNNER_TEMP:-${TMPDIR:-/tmp}}/open-demo.XXXXXX")
# The launcher names its bundle by its resolved path.
work=$(cd "$work" && pwd -P)
failures=0
started=()

cleanup() {
    local pid
    # macOS's own bash (3.2) takes an empty array for an unset one.
    for pid in ${started[@]+"${started[@]}"}; do
        kill -KILL "$pid" 2>/dev/null || true
    done
    launchctl unsetenv QUORVANE_NO_ALERT 2>/dev/null || true
    launchctl unsetenv QUORVANE_DEBUG 2>/dev/null || true
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# A copy of the sample bundle without its runtime library, as <work>/<name>.app.
bundle() {
    local copy=$work/$1.app
    cp -R "$demo" "$copy"
    rm -f "$copy/Contents/runtime/Contents/Home/lib/libyln.dylib"
    echo "$copy"
}

now() {
    date '+%Y-%m-%d %H:%M:%S'
}

# open with the arguments given; what it said and a failing status are
# printed. An app that ends during its launch may make open report a failure,
# so its status alone decides nothing.
run_open() {
    local status=0
    open "$@" >"$work/open.out" 2>&1 || status=$?
    sed 's/^/  open: /' "$work/open.out"
    if ((status)); then
        echo "  open returned $status"
    fi
    return "$status"
}

# What open says when it does not know an option.
refused_option='usage|unrecognized|illegal option|invalid option'

# open -n with the environment variable $1 (NAME=value) passed the way $2
# names ("open --env" or "launchctl setenv"), then the other arguments; its
# status is open's.
open_with() {
    local variable=$1 way=$2 status=0
    shift 2
    if [[ $way == "open --env" ]]; then
        run_open -n --env "$variable" "$@" || status=$?
    else
        launchctl setenv "${variable%%=*}" "${variable#*=}"
        run_open -n "$@" || status=$?
        launchctl unsetenv "${variable%%=*}"
    fi
    return "$status"
}

# The unified log's records of the process "Demo" since $1 whose message begins
# with $2, one line each: process id, message length in bytes, message type,
# and the message (its first 160 and last 80 bytes when it is longer). A record
# reaches log show with some delay: asked again each second for 20 seconds.
records() {
    local since=$1 prefix=$2 try
    for try in $(seq 20); do
        log show --style json --start "$since" --predicate 'process == "Demo"' \
            >"$work/log.json" 2>/dev/null || true
        python3 -c '
import json, sys
prefix = sys.argv[1]
text = open(sys.argv[2], encoding="utf-8", errors="replace").read()
try:
    entries = json.loads(text[text.find("["):])
except ValueError:
    entries = []
for e in entries if isinstance(entries, list) else []:
    m = e.get("eventMessage", "")
    if m.startswith(prefix):
        b = m.encode()
        shown = m if len(b) <= 240 else (b[:160].decode(errors="replace") + " [...] " +
                                          b[-80:].decode(errors="replace"))
        print("\t".join([str(e.get("processID")), str(len(b)), str(e.get("messageType")), shown]))
' "$prefix" "$work/log.json" >"$work/records"
        if [[ -s $work/records ]]; then
            cat "$work/records"
            return 0
        fi
        echo "(no record yet, try $try)" >&2
        sleep 1
    done
    return 1
}

# Whether process $1 is gone within $2 seconds.
ends_within() {
    local pid=$1 seconds=$2 i
    for ((i = 0; i < seconds * 10; i++)); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    return 1
}

# The exit status of process $1 as launchd logged it since $2 ("exited due to
# exit(N)"), or nothing when launchd logged no such line; launchd's lines about
# the process are printed first.
exit_status() {
    local pid=$1 since=$2
    log show --info --start "$since" \
        --predicate "process == \"launchd\" AND eventMessage CONTAINS \"[$pid]\"" 2>/dev/null |
        grep -F "[$pid]" | grep -i 'exit' >"$work/launchd" || true
    sed 's/^/  launchd: /' "$work/launchd" >&2
    sed -n 's/.*exited due to exit(\([0-9]*\)).*/\1/p' "$work/launchd" | tail -1
}

# Starts bundle $1 with the alert switched off, the way $2 names ("open --env"
# or "launchctl setenv"), and checks that it fails at once with status 1 and
# one record that begins with $3 (all of it when $4 is "whole"). Returns 1 when
# the process was still running, that is, when the switch did not reach it.
check_without_alert() {
    local copy=$1 way=$2 line=$3 whole=$4 since pid count length status
    since=$(now)
    sleep 1
    if ! open_with QUORVANE_NO_ALERT=true "$way" "$copy" && [[ $way == "open --env" ]] &&
        grep -qiE "$refused_option" "$work/open.out"; then
        echo "  this open takes no --env"
        return 1
    fi
    if ! records "$since" "${line:0:200}" >"$work/found"; then
        fail "no record in the unified log of $copy"
        return 0
    fi
    sed 's/^/  record: /' "$work/found"
    pid=$(cut -f1 "$work/found" | head -1)
    started+=("$pid")
    if ! ends_within "$pid" 3; then
        echo "  process $pid still runs 3 seconds after its record: QUORVANE_NO_ALERT" \
            "did not reach it through $way"
        kill -KILL "$pid" 2>/dev/null || true
        return 1
    fi
    echo "  process $pid ended at once (switch passed through $way)"
    count=$(wc -l <"$work/found" | tr -d ' ')
    [[ $count == 1 ]] || fail "$count records for one failure of $copy"
    length=$(cut -f2 "$work/found" | head -1)
    if [[ $whole == whole ]]; then
        [[ $(cut -f4- "$work/found" | head -1) == "$line" ]] ||
            fail "the record is not the failure line: $line"
    else
        echo "  the unified log kept $length of the line's ${#line} bytes"
    fi
    status=$(exit_status "$pid" "$since")
    if [[ -z $status ]]; then
        echo "::warning::launchd logged no exit status of process $pid; its lines are above"
    elif [[ $status == 1 ]]; then
        echo "  exit status 1, as launchd logged it"
    else
        fail "exit status $status, as launchd logged it, instead of 1"
    fi
    return 0
}

# Why process $1 did not wait for its alert, from the diagnostics that it
# wrote to $2 and its failure line $3: the launcher traces what
# CFUserNotificationDisplayAlert returned once it tried the alert, which
# returns at once where the session cannot show one.
check_no_alert() {
    local pid=$1 diagnostics=$2 line=$3 result
    sed 's/^/  stderr: /' "$diagnostics"
    result=$(sed -n 's/.*: CFUserNotificationDisplayAlert returned \(.*\)$/\1/p' "$diagnostics" |
        tail -1)
    if [[ -n $result ]]; then
        echo "::warning::the session shows no alert: process $pid tried it, and" \
            "CFUserNotificationDisplayAlert returned $result"
    elif grep -qxF "$line" "$diagnostics"; then
        fail "process $pid did not wait for the alert and did not try to show it"
    else
        fail "process $pid did not wait for the alert, and its standard error, which says" \
            "whether it tried, did not reach $diagnostics"
    fi
}

echo "== without a runtime library, the alert switched off"
copy=$(bundle NoRuntime)
line="Failed to find YVM in \"$copy/Contents/runtime\" directory."
way="open --env"
if ! check_without_alert "$copy" "$way" "$line" whole; then
    way="launchctl setenv"
    check_without_alert "$copy" "$way" "$line" whole ||
        fail "neither open --env nor launchctl setenv switched the alert off"
fi

echo "== a failure line of 5,000 bytes, the alert switched off ($way)"
copy=$(bundle LongLine)
runtime="$copy/Contents/runtime/"
# The line is 35 bytes around the runtime directory's path.
while ((${#runtime} < 4965)); do
    runtime+=y
done
line="Failed to find YVM in \"$runtime\" directory."
[[ ${#line} == 5000 ]] || fail "the long line has ${#line} bytes"
sed "s|^app.runtime=.*|app.runtime=$runtime|" "$copy/Contents/app/Demo.cfg" >"$work/Demo.cfg"
mv "$work/Demo.cfg" "$copy/Contents/app/Demo.cfg"
check_without_alert "$copy" "$way" "$line" head ||
    fail "the alert was not switched off for the long line"

echo "== without a runtime library, the alert allowed, the diagnostics on ($way)"
copy=$(bundle Alert)
line="Failed to find YVM in \"$copy/Contents/runtime\" directory."
diagnostics=$work/Alert.stderr
: >"$diagnostics"
since=$(now)
sleep 1
if ! open_with QUORVANE_DEBUG=true "$way" --stderr "$diagnostics" "$copy" &&
    grep -qiE "$refused_option" "$work/open.out"; then
    echo "  this open takes no --stderr: the diagnostics cannot be read"
    open_with QUORVANE_DEBUG=true "$way" "$copy" || true
fi
if records "$since" "$line" >"$work/found"; then
    sed 's/^/  record: /' "$work/found"
    pid=$(cut -f1 "$work/found" | head -1)
    started+=("$pid")
    sleep 5
    if kill -0 "$pid" 2>/dev/null; then
        echo "  process $pid still waits for the alert 5 seconds after its record:"
        ps -o pid=,ppid=,etime=,command= -p "$pid" | sed 's/^/  /'
        [[ $(ps -o ppid= -p "$pid" | tr -d ' ') == 1 ]] || fail "its parent is not launchd"
        kill -TERM "$pid"
        ends_within "$pid" 5 || kill -KILL "$pid"
        ends_within "$pid" 5 || fail "process $pid outlived SIGKILL"
        echo "  ended by its process id, $pid"
    else
        check_no_alert "$pid" "$diagnostics" "$line"
    fi
else
    fail "no record in the unified log of $copy"
fi

if ((failures)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "every check passed"
