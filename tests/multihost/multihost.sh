#!/usr/bin/env bash
# Distributed rendering across test hosts (tools/testhosts): korrender's ranks on hosts 1 and 2
# over TCP, the host application on host 3, TLS and a token on every connection, 10 ms +- 2 ms
# each way on every link. Skipped (77) where namespaces cannot be made.
#   multihost.sh CASE BIN_DIR      CASE: png_equals_local | lossy_client | refused_clients |
#                                        client_partition | rank_partition
set -euo pipefail
case_name=$1
bin=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
testhosts=$here/../../tools/testhosts
readonly hosts=3 server_host=1 rank_host=2 client_host=3

# Outside the hosts: make them around this script, within a bound that leaves the script's and
# the hosts' clean-up time before ctest's own limit.
if [ -z "${TESTHOSTS_DIR:-}" ]; then
  "$testhosts" check || exit $?
  exec timeout -k 10 "${MULTIHOST_SECONDS:-75}" "$testhosts" run $hosts --delay 10+2 -- "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/multihost.XXXXXX")
# shellcheck source=../../tools/render-hosts.sh
. "$here/../../tools/render-hosts.sh"
finish() {
  local status=$?
  trap '' INT TERM
  stop_started
  if [ $status -ne 0 ] && [ $status -ne 77 ]; then
    for log in "$work"/*.log "$work"/*.out; do
      [ -f "$log" ] && { echo "---- $(basename "$log")"; tail -n 40 "$log"; }
    done
  fi
  rm -rf "$work"
  exit $status
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

server_address=$("$testhosts" addr $server_host)
rank_address=$("$testhosts" addr $rank_host)
server_options=(--threads 1 --band-rows 8)

# A korhost session that renders window A for MS of the virtual clock with HEADER and saves it.
session() { # header, ms, png
  printf 'load\nlayout L\nwindow A\nworkshop\nselect NuvelarRenderingLog\n'
  [ "$1" = LocalNuvelarToggle ] ||
    printf 'set hostname %s\nset port %s\nset distributed on\n' "$server_address" "$server_port"
  printf 'select %s\nadvance %s\nsave A %s\ndump\nselect %s\nunload\n' "$1" "$2" "$3" "$1"
}

# Runs a session on the client host with the client environment given (NAME=VALUE...).
run_client() { # name, header, ms, environment...
  local name=$1 header=$2 ms=$3
  shift 3
  session "$header" "$ms" "$name.png" >"$name.kor"
  "$testhosts" exec $client_host env KORHOST_RENDER_CONNECT_TIMEOUT_MS=20000 "$@" \
    "$bin/korhost" script "$name.kor" >"$name.out" 2>&1 || fail "korhost ended with $? ($name)"
}

trusted=(KORHOST_RENDER_CA="$work/ca.pem" KORHOST_RENDER_TOKEN_FILE="$work/token")

render_matches_local() { # name, ms; the remote render's PNG is the local one's, no Error on the way
  local name=$1 ms=$2
  session LocalNuvelarToggle "$ms" local.png >local.kor
  "$bin/korhost" script local.kor >local.out 2>&1 || fail "local render"
  grep -q '\[Error\]' "$name.out" && fail "the remote session logged an Error"
  grep -q '"_pRendererInfoValueLbl":"distributed, 2 ranks x 1 thread"' "$name.out" ||
    fail "the session did not render on two ranks"
  cmp -s local.png "$name.png" || fail "the remote PNG differs from the local one"
}

link_bytes() { # host, sent | received: bytes on the host's link
  local field=9
  [ "$2" = received ] && field=1
  "$testhosts" exec "$1" awk -v f=$field '/eth0:/ { sub(/.*:/, ""); print $f }' /proc/net/dev
}

tcp_resent() { # segments the host's TCP sent again
  "$testhosts" exec "$1" awk '/^Tcp:/ { if (n++) print $13 }' /proc/net/snmp
}

# korhost's shell on the real clock on the client host, fed through a FIFO (say), with the
# client environment given (NAME=VALUE...); its output goes to shell.out.
start_shell() { # environment...
  mkfifo shell.in
  "$testhosts" exec $client_host env "${trusted[@]}" "$@" "$bin/korhost" --threads 1 shell <shell.in >shell.out 2>&1 &
  shell_pid=$!
  started+=($shell_pid)
  exec 4>shell.in
}
say() { printf '%s\n' "$@" >&4; }
# Dumps until what the shell wrote since the call matches REGEX (Perl's); false after SECONDS.
dump_until() { # regex, seconds
  local from deadline=$(($(date +%s) + $2))
  from=$(stat -c %s shell.out)
  while [ "$(date +%s)" -lt "$deadline" ]; do
    tail -c +$((from + 1)) shell.out | grep -qP "$1" && return 0
    say dump
    sleep 0.3
  done
  return 1
}
# Window A's distributed render on the server, switched on.
start_render() {
  say load "layout L" "window A" workshop "select NuvelarRenderingLog" "set hostname $server_address" \
    "set port $server_port" "set distributed on" "select DistributedNuvelarToggle"
}
# Switches the render off, ends the shell and sets dialog to the window's dialog in its last
# dump (the last editor of its line).
end_shell() {
  say "select DistributedNuvelarToggle" dump
  exec 4>&-
  wait "$shell_pid" || fail "korhost's shell ended with $?"
  dialog=$(grep '"editor":' shell.out | tail -n 1 | sed -e 's/.*"editor":\[//' -e 's/"\].*/"/')
}
ms_since() { echo $((($(date +%s%N) - $1) / 1000000)); }
# Waits up to SECONDS for a process started here to end, and sets ended_with to its exit
# status; false when it did not end. It is no longer stopped at the end.
wait_end() { # pid, seconds
  local i kept=() pid
  for i in $(seq $(($2 * 10))); do
    case $(ps -o stat= -p "$1") in
      '' | Z*)
        ended_with=0
        wait "$1" || ended_with=$?
        for pid in "${started[@]}"; do [ "$pid" = "$1" ] || kept+=("$pid"); done
        started=("${kept[@]}")
        return 0 ;;
    esac
    sleep 0.1
  done
  return 1
}
lost='"rendering":true,"shows":"render","passes":[0-9]+,"target":[0-9]+,"error":"Render server [^ ]+ lost: '
resumed='\[Info\]Render server [^ ]+ answers again'
case $case_name in
  png_equals_local)
    make_certificates "$server_address"
    start_server $server_host "$server_address:0" "$server_address" "$rank_address" -- "${server_options[@]}" ||
      fail "no server"
    rank_sent_before=$(link_bytes $rank_host sent)
    run_client remote DistributedNuvelarToggle 700 "${trusted[@]}"
    render_matches_local remote 700
    # The rank's rows went over its link to rank 0, at least a quarter of an image a pass
    # (in bands of 8 rows in turn, rank 1 renders 42 of the 90): TCP between hosts, no shared
    # memory.
    size=$(grep -o '"_pResolutionValueLbl":"[0-9]*x[0-9]*"' remote.out | tail -n 1 | grep -o '[0-9]*x[0-9]*')
    passes=$(grep -o '"passes":[0-9]*' remote.out | tail -n 1 | cut -d: -f2)
    sent=$(($(link_bytes $rank_host sent) - rank_sent_before))
    [ "$sent" -ge $((${size%x*} * ${size#*x} * 12 / 4 * passes)) ] ||
      fail "the rank host sent $sent bytes for $passes passes of $size"
    ;;
  lossy_client)
    make_certificates "$server_address"
    start_server $server_host "$server_address:0" "$server_address" "$rank_address" -- "${server_options[@]}" ||
      fail "no server"
    "$testhosts" loss $client_host 1
    resent_before=$(($(tcp_resent $client_host) + $(tcp_resent $server_host)))
    received_before=$(link_bytes $client_host received)
    begin=$(date +%s%N)
    run_client lossy DistributedNuvelarToggle 2000 "${trusted[@]}"
    end=$(date +%s%N)
    render_matches_local lossy 2000
    passes=$(grep -o '"passes":[0-9]*' lossy.out | tail -n 1 | cut -d: -f2)
    # The session asks for one pass at a time, so each pass is one image update.
    awk -v p="$passes" -v ns=$((end - begin)) -v dropped="$("$testhosts" dropped $client_host)" \
      -v resent=$(($(tcp_resent $client_host) + $(tcp_resent $server_host) - resent_before)) \
      -v received=$(($(link_bytes $client_host received) - received_before)) 'BEGIN {
        printf "multihost: 1%% loss on the client link: %d passes in %.2f s (%.1f passes/s, korhost start included), ", p, ns / 1e9, p / (ns / 1e9)
        printf "%.0f bytes in per update, %d packets dropped on the link, ", received / p, dropped
        printf "%d TCP segments sent again by client and server\n", resent }'
    ;;
  refused_clients)
    make_certificates "$server_address"
    start_server $server_host "$server_address:0" -- "${server_options[@]}" || fail "no server"
    run_client wrong_token DistributedNuvelarToggle 300 KORHOST_RENDER_CA="$work/ca.pem" \
      KORHOST_RENDER_TOKEN_FILE="$work/wrong-token"
    run_client no_ca DistributedNuvelarToggle 300 KORHOST_RENDER_TOKEN_FILE="$work/token"
    run_client other_ca DistributedNuvelarToggle 300 KORHOST_RENDER_CA="$work/other.pem" \
      KORHOST_RENDER_TOKEN_FILE="$work/token"
    prefix="[Error]Render server $server_address:$server_port failed:"
    while IFS='|' read -r name reason; do
      grep -qF "$prefix $reason" "$name.out" || fail "$name: no Error '$prefix $reason'"
      [ "$(grep -o '\[Error\]' "$name.out" | wc -l)" = 1 ] || fail "$name: not exactly one Error"
      grep -q '"shows":"normal"' "$name.out" || fail "$name: the window shows a render"
    done <<'EOF'
wrong_token|the server refused the job: missing or wrong token
no_ca|a server beyond loopback needs TLS: set KORHOST_RENDER_CA
other_ca|the server is not reachable
EOF
    # The server turned the wrong token away and accepted no job.
    grep -q 'refused: missing or wrong token' server.log || fail "the server did not log the wrong token"
    grep -q 'korrender: job [0-9]' server.log && fail "the server took a job"
    ;;
  client_partition)
    # The client's stall and keep-alive deadlines 3 s.
    make_certificates "$server_address"
    start_server $server_host "$server_address:0" "$server_address" "$rank_address" -- "${server_options[@]}" ||
      fail "no server"
    start_shell KORHOST_RENDER_CONNECT_TIMEOUT_MS=3000 KORHOST_RENDER_STALL_TIMEOUT_MS=3000 KORHOST_RENDER_KEEPALIVE_MS=3000
    start_render
    dump_until '"shows":"render","passes":[1-9]' 30 || fail "no image before the partition"
    "$testhosts" partition $client_host
    cut_at=$(date +%s%N)
    dump_until "$lost" 9 || fail "the window did not report the loss within the partition"
    # The partition lasts 10 s.
    sleep "$(awk -v ns=$(($(date +%s%N) - cut_at)) 'BEGIN { s = 10 - ns / 1e9; print (s > 0 ? s : 0) }')"
    "$testhosts" clear $client_host
    healed=$(date +%s%N)
    dump_until "$resumed" 30 || fail "no resume after the partition healed"
    resumed_after=$(ms_since "$healed")
    dump_until '"rendering":true,"shows":"render","passes":[1-9][0-9]*,"target":[0-9]+,"error":null' 30 ||
      fail "no image after the resume"
    end_shell
    [ "$(grep -o '\[Error\]' <<<"$dialog" | wc -l)" = 1 ] || fail "not exactly one Error: $dialog"
    grep -qF "[Error]Render server $server_address:$server_port lost: " <<<"$dialog" || fail "no loss record: $dialog"
    [ "$(grep -oP "$resumed" <<<"$dialog" | wc -l)" = 1 ] || fail "not exactly one resume record: $dialog"
    echo "multihost: client partitioned for 10 s, the render resumed $resumed_after ms after the heal"
    ;;
  rank_partition)
    # Rank 1's host cut off mid-render: rank 0 fails the job within its rank timeout, naming the
    # rank, and the window says so; the runtime notices the lost host and ends the job, rank 0
    # telling why and exiting non-zero. Started again on the same port once the host is back, as
    # its unit would, the render resumes without a new click.
    rank_timeout=1500
    make_certificates "$server_address"
    start_server $server_host "$server_address:0" "$server_address" "$rank_address" -- "${server_options[@]}" \
      --rank-timeout-ms $rank_timeout || fail "no server"
    first_server=${started[-1]}
    start_shell KORHOST_RENDER_KEEPALIVE_MS=3000 KORHOST_RENDER_RETRY_MS=60000
    start_render
    dump_until '"shows":"render","passes":[1-9]' 30 || fail "no image before the partition"
    "$testhosts" partition $rank_host
    cut_at=$(date +%s%N)
    address="$server_address:$server_port"
    why="ranks failed: rank 1 did not answer within $rank_timeout ms"
    dump_until "$lost[^\"]*\Q$why\E" $((rank_timeout / 1000 + 4)) || fail "the window did not report rank 1's loss"
    told_after=$(ms_since "$cut_at")
    [ "$told_after" -ge $((rank_timeout - 300)) ] || fail "the loss was told after $told_after ms, before the rank timeout"
    passes_at_loss=$(grep -oP "\"passes\":\K[0-9]+(?=,\"target\":[0-9]+,\"error\":\"Render server [^ ]+ lost: )" shell.out | head -n 1)
    [ -n "$passes_at_loss" ] || fail "no pass count at the loss"
    wait_end "$first_server" 20 || fail "the server did not end after its rank's host was cut off"
    ended_after=$(ms_since "$cut_at")
    [ "$ended_with" != 0 ] || fail "the server ended with status 0"
    grep -qF "korrender: the render server is ending: rank 1 was lost" server.log || fail "rank 0 did not say why it ends"
    mv server.log first-server.log
    "$testhosts" clear $rank_host
    restarted=$(date +%s%N)
    # Without the shell's input: its end must reach the shell.
    start_server $server_host "$address" "$server_address" "$rank_address" -- "${server_options[@]}" \
      --rank-timeout-ms $rank_timeout 4>&- || fail "no server after the restart"
    [ "$server_port" = "${address##*:}" ] || fail "the server came back on port $server_port"
    dump_until "$resumed" 30 || fail "no resume after the restart"
    resumed_after=$(ms_since "$restarted")
    # An image of the new job: its pass count moves on from the one at the loss.
    dump_until "\"rendering\":true,\"shows\":\"render\",\"passes\":(?!$passes_at_loss,)[1-9][0-9]*,\"target\":[0-9]+,\"error\":null" 30 ||
      fail "no new image after the resume"
    image_after=$(ms_since "$restarted")
    end_shell
    [ "$(grep -o '\[Error\]' <<<"$dialog" | wc -l)" = 1 ] || fail "not exactly one Error: $dialog"
    grep -qF "[Error]Render server $address lost: the server is not reachable or went away ($why)" <<<"$dialog" ||
      fail "no loss record naming rank 1: $dialog"
    [ "$(grep -oP "$resumed" <<<"$dialog" | wc -l)" = 1 ] || fail "not exactly one resume record: $dialog"
    [ "$(grep -o '\[Info\]Connecting to render server' <<<"$dialog" | wc -l)" = 1 ] || fail "a new activation: $dialog"
    echo "multihost: rank 1's host cut off (rank timeout $rank_timeout ms): the window told of it after $told_after ms," \
      "the server ended after $ended_after ms (status $ended_with); after the restart the render resumed at" \
      "$resumed_after ms and showed its first new image at $image_after ms (dumps every 0.3 s)"
    ;;
  *) fail "no case $case_name" ;;
esac
echo "multihost $case_name: passed"
