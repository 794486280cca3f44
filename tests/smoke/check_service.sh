#!/usr/bin/env bash
# Checks the headless station's service as the package installs it: systemd's own checker
# accepts the unit, the package's postinst creates the station's user, and the unit's ExecStart,
# run as that user on the simulated adapter, keeps its records in the state folder, prints its
# results and ends on SIGTERM as systemd's stop expects.
#
#   tests/smoke/check_service.sh <package.deb> <zel417x-rftest-sim>
#
# Runs as root without systemd as PID 1 (a CI container): the unit is verified with
# systemd-analyze --root on the unpacked package, the user is created in that root, and the
# runner is started with setpriv under the user's ids, its umask and working folder.
set -euo pipefail
deb=$(realpath "$1")
sim_runner=$(realpath "$2")
fail() { echo "service check FAILED: $*" >&2; exit 1; }
# Root is needed to run the runner as the station's user; a developer's shell asks sudo.
if [ "$(id -u)" != 0 ]; then
    command -v sudo >/dev/null || fail "needs root, to run the runner as the station's user"
    exec sudo -- "$0" "$deb" "$sim_runner"
fi

root=$(mktemp -d)
runs=()
cleanup() {
    for pid in "${runs[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    rm -rf "$root"
}
trap cleanup EXIT
chmod 755 "$root"
dpkg -x "$deb" "$root"
dpkg-deb -e "$deb" "$root/DEBIAN"
template=zel417x-rftest@.service
unit="$root/usr/lib/systemd/system/$template"
[ -f "$unit" ] || fail "the package lacks /usr/lib/systemd/system/$template"

# The value of a key of the unit (the last one given, as systemd takes it).
unit_value() {
    sed -n "s/^$1=//p" "$unit" | tail -n 1
}

# --- systemd's checker on the unit as installed, in the unpacked root. It resolves the
# ExecStart binary and the ordering targets under --root, so the root gets the host's own
# units beside the package's (the checker comes with them). Warnings leave its status at 0,
# so any output counts as a failure.
cp -an /usr/lib/systemd/system/. "$root/usr/lib/systemd/system/"
instance=line-a
# The manual page Documentation= names is looked for in the package's own pages.
man_check=(--man=yes)
if ! command -v man >/dev/null; then
    echo "unit: no man(1) here, Documentation= not checked"
    man_check=(--man=no)
fi
if ! verify_out=$(MANPATH="$root/usr/share/man" systemd-analyze verify "${man_check[@]}" --root="$root" \
    "zel417x-rftest@$instance.service" 2>&1) ||
    [ -n "$verify_out" ]; then
    fail "systemd-analyze verify: $verify_out"
fi
echo "unit: systemd-analyze verify passes on zel417x-rftest@$instance.service"

# --- The user and group, made by the package's own postinst in the scratch root, as the ones
# the unit runs as and the udev rule hands the adapter to.
DPKG_ROOT="$root" sh "$root/DEBIAN/postinst" configure ""
user=$(unit_value User)
group=$(unit_value Group)
passwd_line=$(grep "^$user:" "$root/etc/passwd") || fail "postinst did not create the user $user"
uid=$(cut -d: -f3 <<<"$passwd_line")
gid=$(grep "^$group:" "$root/etc/group" | cut -d: -f3) || fail "postinst did not create the group $group"
[ "$(cut -d: -f4 <<<"$passwd_line")" = "$gid" ] || fail "$user's primary group is not $group"
{ [ "$uid" -gt 0 ] && [ "$uid" -lt 1000 ]; } || fail "$user is uid $uid, not a system user"
home=$(cut -d: -f6 <<<"$passwd_line")
rule=$(grep -v '^#' "$root/usr/lib/udev/rules.d/70-zel417x-rftool.rules")
[ "$(wc -l <<<"$rule")" = 1 ] || fail "the udev rule is not one line: $rule"
for part in 'SUBSYSTEM=="hidraw"' 'ATTRS{idVendor}=="046d"' 'ATTRS{idProduct}=="c077"' 'TAG+="uaccess"' \
    "GROUP=\"$group\"" 'MODE="0660"'; do
    grep -qF "$part" <<<"$rule" || fail "the udev rule lacks $part: $rule"
done
echo "user: $user ($uid:$gid, home $home) made by postinst; the udev rule gives $group the adapter"

# --- ExecStart as the unit has it, with its specifiers and the package's paths pointed into
# the scratch root, and the simulated runner in place of the real one.
exec_start=$(unit_value ExecStart)
case "$exec_start" in
    *[\"\'\$\\]* | [-@+!:]*) fail "ExecStart uses quoting, variables or prefixes this check does not expand: $exec_start" ;;
esac
state_root="$root/var/lib"
state_name=$(unit_value StateDirectory)
state="$state_root/$state_name"
[ "$home" = "/var/lib/$state_name" ] || fail "$user's home $home is not the state folder"
unknown_specifiers=$(grep -o '%.' <<<"$exec_start $(unit_value WorkingDirectory) $(unit_value AssertPathExists)" |
    grep -v -e '^%i$' -e '^%S$' || true)
[ -z "$unknown_specifiers" ] || fail "specifiers this check does not expand: $unknown_specifiers"
# A path of the unit, for the instance $2.
expand() {
    local text=${1//%i/$2}
    text=${text//%S/$state_root}
    echo "${text//\/etc\/zel417x-rftool/$root\/etc\/zel417x-rftool}"
}
read -ra command_words <<<"$exec_start"
[ "${command_words[0]}" = /usr/bin/zel417x-rftest ] || fail "ExecStart runs ${command_words[0]}"
plan_arg=${command_words[-1]}
[ "$(unit_value AssertPathExists)" = "$plan_arg" ] || fail "AssertPathExists is not the plan ExecStart names"
production=$(expand "$(grep -o -- '--production [^ ]*' <<<"$exec_start" | cut -d' ' -f2)" x)
[ -f "$production" ] || fail "the package does not ship the production settings file ExecStart names"
working_dir=$(expand "$(unit_value WorkingDirectory)" x)
umask_value=$(unit_value UMask)
stop_timeout=$(unit_value TimeoutStopSec)
stop_timeout=${stop_timeout%s}
[[ "$stop_timeout" =~ ^[1-9][0-9]*$ ]] || fail "TimeoutStopSec=$(unit_value TimeoutStopSec) is not a time in seconds"
records_arg=$(grep -o -- '--records [^ ]*' <<<"$exec_start" | cut -d' ' -f2) || fail "ExecStart names no records file"
[ "$(dirname "$(expand "$records_arg" x)")" = "$state" ] || fail "ExecStart keeps the records in $records_arg, not the state folder"
success_statuses=" 0 $(unit_value SuccessExitStatus) "

# What systemd makes of StateDirectory= before the first start.
mkdir -p "$state"
chown "$uid:$gid" "$state"
chmod "$(unit_value StateDirectoryMode)" "$state"
# Where the simulated adapter tells what reached it, outside the state folder.
wire_dir="$root/wire"
mkdir "$wire_dir"
chown "$uid:$gid" "$wire_dir"

# Starts the unit's command for an instance as the station's user, in the background.
start_station() {
    local name=$1
    local words=()
    for word in "${command_words[@]:1}"; do words+=("$(expand "$word" "$name")"); done
    (
        cd "$working_dir"
        umask "$umask_value"
        exec setpriv --reuid="$uid" --regid="$gid" --clear-groups --no-new-privs -- \
            env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$state" USER="$user" LOGNAME="$user" \
            STATE_DIRECTORY="$state" "$sim_runner" "${words[@]}" --sim --sim-wire "$wire_dir/$name"
    ) >"$root/$name.out" 2>"$root/$name.err" &
    station=$!
    runs+=("$station")
}

# Waits up to 60 s for a check (a command and its arguments) to pass while the runner runs.
wait_for() {
    local what=$1
    shift
    for _ in $(seq 600); do
        if "$@"; then return 0; fi
        kill -0 "$station" 2>/dev/null || fail "$what: the runner ended first: $(cat "$root/$name.err")"
        sleep 0.1
    done
    fail "$what: not seen in 60 s: $(cat "$root/$name.err")"
}

result_lines_at_least() { [ "$(wc -l <"$root/$name.out")" -ge "$1" ]; }
step_on_air() { grep -q "step 1/$1" "$root/$name.err"; }

# systemd's stop: SIGTERM, and SIGKILL if the runner is not gone within TimeoutStopSec.
stop_station() {
    kill -TERM "$station"
    for _ in $(seq $((stop_timeout * 10))); do
        kill -0 "$station" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$station" 2>/dev/null && fail "$name: still running ${stop_timeout} s after SIGTERM"
    set +e
    wait "$station"
    stopped_status=$?
    set -e
}

# name | plan | how far the run gets before the stop | status | what systemd makes of it
#   waiting: every step of the unit reported, the runner waiting for the next adapter
#   on-air:  stopped in the middle of a step that would run for ten minutes
cases=(
    'line-a|{"steps": [{"mode": "bt_tx", "params": {"packets": 10, "phy": 1}}, {"mode": "bt_rx", "params": {"expected_packets": 1000}, "duration_ms": 300}]}|waiting|0|success'
    'line-b|{"steps": [{"mode": "bt_rx", "params": {"expected_packets": 1000}, "limits": {"per_max_percent": 1}}]}|waiting|1|success'
    'line-c|{"steps": [{"mode": "bt_carrier", "duration_ms": 600000}, {"mode": "24g_carrier"}]}|on-air|2|failure'
)
for row in "${cases[@]}"; do
    IFS='|' read -r name plan when expected_status expected_outcome <<<"$row"
    plan_file=$(expand "$plan_arg" "$name")
    printf '%s\n' "$plan" >"$plan_file"
    steps=$(jq '.steps | length' "$plan_file")
    start_station "$name"
    if [ "$when" = waiting ]; then
        wait_for "$name: $steps result line(s)" result_lines_at_least "$steps"
        reported=$steps
    else
        wait_for "$name: the first step on air" step_on_air "$steps"
        sleep 0.5
        reported=1
    fi
    stop_station
    [ "$stopped_status" = "$expected_status" ] ||
        fail "$name: exit status $stopped_status, not $expected_status: $(cat "$root/$name.err")"
    outcome=failure
    [[ "$success_statuses" == *" $stopped_status "* ]] && outcome=success
    [ "$outcome" = "$expected_outcome" ] || fail "$name: systemd would count status $stopped_status a $outcome"
    grep -q "^radio idle$" "$wire_dir/$name" || fail "$name: the radio was left on: $(tail -n 1 "$wire_dir/$name")"

    # One JSON line per step reported, on stdout (the journal), the same in the records file.
    [ "$(wc -l <"$root/$name.out")" = "$reported" ] || fail "$name: stdout is not $reported line(s): $(cat "$root/$name.out")"
    jq -s -e 'all(has("verdict") and .mac != "")' "$root/$name.out" >/dev/null ||
        fail "$name: a result line without its verdict: $(cat "$root/$name.out")"
    records=$(expand "$records_arg" "$name")
    [ -f "$records" ] || fail "$name: no records file $records"
    [ "$(stat -c %u:%g "$records")" = "$uid:$gid" ] || fail "$name: $records is owned by $(stat -c %U:%G "$records")"
    [ $((0$(stat -c %a "$records") & 07)) = 0 ] || fail "$name: others may open $records ($(stat -c %a "$records"))"
    kept=$(sqlite3 "$records" 'SELECT count(*) FROM records')
    [ "$kept" = "$reported" ] || fail "$name: $kept record(s) kept, $reported reported"
    echo "$name: stopped while $when: status $stopped_status ($outcome for systemd), radio idle, $reported result line(s) and record(s) in $(basename "$records")"
done

# --- Purge takes the state folder and leaves the user, as Debian does with system users.
DPKG_ROOT="$root" sh "$root/DEBIAN/postrm" purge
[ ! -e "$state" ] || fail "purge left $state"
grep -q "^$user:" "$root/etc/passwd" || fail "purge removed the user $user"
echo "purge: state folder removed, $user kept"
echo "service check passed: $(basename "$deb")"
