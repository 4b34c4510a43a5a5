# Sourced inside `tools/testhosts run` by the tests and the benchmark that render across test
# hosts: certificates of the run, korrender started on a host (alone or as an MPI job whose
# ranks the launch agent starts in their hosts), and everything started stopped by its pid.
# The sourcing script sets `testhosts` (the tool), `bin` (korrender's folder) and works in a
# folder of its own.

started=()

stop_started() {
  local pid i
  for pid in "${started[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do
    for i in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  started=()
}

# ca.pem (the run's CA), server.pem and server.key for the addresses given, other.pem (a CA
# that signed nothing here), token and wrong-token.
make_certificates() { # address...
  local key=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes) names=() address
  for address in "$@"; do names+=("IP:$address"); done
  openssl req -x509 "${key[@]}" -days 1 -subj /CN=multihost-ca -keyout ca.key -out ca.pem 2>/dev/null
  openssl req -x509 "${key[@]}" -days 1 -subj /CN=other-ca -keyout other.key -out other.pem 2>/dev/null
  openssl req "${key[@]}" -subj /CN=korrender -keyout server.key -out server.csr 2>/dev/null
  (IFS=,; printf 'subjectAltName=%s\n' "${names[*]}") >server.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 \
    -extfile server.ext -out server.pem 2>/dev/null
  echo "multihost-token-$RANDOM$RANDOM" >token
  echo "not-the-token" >wrong-token
}

# korrender on HOST listening on LISTEN (host:port, port 0 for a free one) with TLS and the
# token, and ARGS. With rank addresses, an MPI job of one rank each: TCP only between hosts,
# Open MPI's runtime and transport held to the test subnet by address range (interface names
# differ between hosts); ranks that share a host share memory as on one machine. Its output
# goes to server.log; sets server_port.
start_server() { # host, listen address, rank address..., -- args...
  local host=$1 listen=$2 ranks=() args=()
  shift 2
  while [ $# -gt 0 ] && [ "$1" != -- ]; do ranks+=("$1"); shift; done
  [ "${1:-}" = -- ] && shift
  args=("$@")
  local launch=()
  if [ ${#ranks[@]} -gt 0 ]; then
    command -v mpirun >/dev/null || { echo "no mpirun: skipped"; exit 77; }
    local hostlist btl=self,vader across=()
    hostlist=$(printf '%s\n' "${ranks[@]}" | sort | uniq -c | awk '{ printf "%s%s:%s", n++ ? "," : "", $2, $1 }')
    if [ "$(printf '%s\n' "${ranks[@]}" | sort -u | wc -l)" -gt 1 ]; then
      btl=tcp,self
      # A host cut off is noticed by the runtime's keep-alive within 3 to 6 s (by default 5 to
      # 8 minutes), and the job ends as when a rank dies.
      across=(--mca oob_tcp_keepalive_time 3 --mca oob_tcp_keepalive_intvl 1 --mca oob_tcp_keepalive_probes 3)
    fi
    launch=(mpirun -np ${#ranks[@]} --host "$hostlist" --bind-to none
      --mca plm_rsh_agent "$testhosts agent" "${across[@]}"
      --mca btl "$btl" --mca btl_tcp_if_include "$TESTHOSTS_SUBNET" --mca oob_tcp_if_include "$TESTHOSTS_SUBNET")
    export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
  fi
  "$testhosts" exec "$host" "${launch[@]}" "$bin/korrender" --listen "$listen" \
    --tls-cert server.pem --tls-key server.key --token-file token "${args[@]}" >server.log 2>&1 &
  started+=($!)
  local i
  for i in $(seq 300); do
    server_port=$(sed -n 's/.*listening on [^ ]*:\([0-9]*\) .*/\1/p' server.log)
    [ -n "$server_port" ] && return 0
    kill -0 "${started[-1]}" 2>/dev/null || { echo "korrender ended before it listened" >&2; return 1; }
    sleep 0.1
  done
  echo "korrender did not listen within 30 s" >&2
  return 1
}
