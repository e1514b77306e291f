#!/usr/bin/env bash
# scripts/run.sh with a port of its configuration held by another program: it must leave with a
# non-zero status and a message naming the port, and leave nothing of its own running.
#   held and listening:      nothing starts at all;
#   held but not listening:  the remote-authorisation service cannot bind, so the run command
#                            stops there (the account service and the app never start);
#   held, on a configuration generated before with other ports: the ports given in the
#                            environment replace the configured ones (and the local URLs follow),
#                            so the held one is met and named as in the first case.
# Usage: PortsTest.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
root=$1
build=$2
failures=0
fail() { echo "FAIL ($case): $*" >&2; failures=$((failures + 1)); }

# Free ports on 127.0.0.1, held together so that they differ. They are taken below the kernel's
# range for "any free port", so that no program of a test running beside this one, which asks the
# kernel for any port, can be given one of them between this check and the run command's own.
# (The browser tests' stand-ins take theirs from the upper half of the same band.)
read -r account_port display_port < <(python3 -c '
import random, socket
with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
    ephemeral = int(f.read().split()[0])
low, high = 10000, 10000 + (ephemeral - 10000) // 2
held = []
while len(held) < 2:
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", random.randrange(low, high) if high > low else 0))
        held.append(s)
    except OSError:
        s.close()
print(*[s.getsockname()[1] for s in held])')

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

for case in listening bound again; do
  work=$(mktemp -d)
  # The other program: holds a port (listening on it, or only bound) until it is killed.
  python3 - "$case" > "$work/held" <<'PYTHON' &
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
if sys.argv[1] != "bound":
    s.listen()
print(s.getsockname()[1], flush=True)
time.sleep(600)
PYTHON
  holder=$!
  # (The loops' bounds below only end a wait for what never comes; a loaded machine may take
  # seconds to start a program or to end one.)
  for _ in $(seq 1200); do [ -s "$work/held" ] && break; kill -0 "$holder" 2>/dev/null || break; sleep 0.05; done
  port=$(cat "$work/held")

  if [ "$case" = again ]; then
    ORVELLA_HOME="$work/home" ORVELLA_REMOTE_AUTH_PORT=1 ORVELLA_ACCOUNT_PORT=2 ORVELLA_DISPLAY_PORT=3 \
      bash "$root/scripts/local-config.sh" "$build" > /dev/null || fail "the first configuration was not generated"
  fi
  # Its own session, so that whatever it left behind can be found.
  ORVELLA_HOME="$work/home" ORVELLA_BUILD_DIR="$build" ORVELLA_REMOTE_AUTH_PORT="$port" \
    ORVELLA_ACCOUNT_PORT="$account_port" ORVELLA_DISPLAY_PORT="$display_port" \
    timeout 120 setsid bash "$root/scripts/run.sh" > "$work/out" 2> "$work/err" < /dev/null &
  runner=$!
  wait "$runner"
  status=$?

  [ "$status" -ne 0 ] || fail "the run command exited with status 0"
  [ "$status" -ne 124 ] || fail "the run command did not end on its own"
  grep -q "$port" "$work/err" || fail "its message does not name port $port: $(cat "$work/err")"
  grep -q "account-service listening" "$work/out" && fail "the account service was started"
  grep -q "^display: " "$work/out" && fail "the app was started"
  if [ "$case" != bound ]; then
    grep -q "remote-auth-service listening" "$work/out" && fail "the remote-authorisation service was started"
  fi
  if [ "$case" = again ]; then
    # The configuration took the ports given, and its local addresses followed them.
    problem=$(python3 - "$work/home/config.json" "$port" "$account_port" "$display_port" <<'PYTHON'
import json, sys
c = json.load(open(sys.argv[1]))
ra, account, display = (int(p) for p in sys.argv[2:])
expected = {
    ("remote_auth", "port"): ra, ("account", "port"): account, ("display", "port"): display,
    ("app", "server_url"): "https://127.0.0.1:%d/klnx/service/plq" % ra,
    ("notify", "push_url"): "https://127.0.0.1:%d/klnx/service/plq/push" % ra,
    ("account", "remote_auth_host"): "127.0.0.1:%d" % ra,
    ("account", "host"): "127.0.0.1:%d" % account,
    ("account", "base_url"): "https://127.0.0.1:%d/CA_Service_Rest/DRX_API/CaApiForMobileMain/ca/" % account,
}
for (section, member), value in expected.items():
    if c[section][member] != value:
        print("%s.%s is %r, not %r" % (section, member, c[section][member], value))
PYTHON
)
    [ -z "$problem" ] || fail "the configuration did not follow the ports: $problem"
  fi
  # Nothing of the run command's is left: no process in its session, nothing on its other ports.
  for _ in $(seq 600); do pgrep -s "$runner" > /dev/null || break; sleep 0.1; done
  pgrep -s "$runner" > /dev/null && fail "processes were left running: $(pgrep -a -s "$runner")"
  listening "$account_port" && fail "something listens on the account port $account_port"
  listening "$display_port" && fail "something listens on the display port $display_port"

  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
  pkill -s "$runner" 2>/dev/null
  rm -rf "$work"
done

[ "$failures" -eq 0 ] && echo "run command: every case refused as it should be"
exit $((failures > 0))
