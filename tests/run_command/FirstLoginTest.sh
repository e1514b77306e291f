#!/usr/bin/env bash
# The README's road to the first log-in's password change: scripts/run.sh running, then
# `scripts/run.sh first-login demo.user` sets the demo account back to its configured password
# with the change still to be made, so that its next log-in at the account service answers
# authChanged 0 and the service writes the change's code to its log of sent messages. An account
# the configuration does not hold is refused, naming those it holds. Nothing is left running.
# Usage: FirstLoginTest.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
root=$1
build=$2
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Free ports below the kernel's range for "any free port" (as in PortsTest.sh).
read -r ra_port account_port display_port < <(python3 -c '
import random, socket
with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
    ephemeral = int(f.read().split()[0])
low, high = 10000, 10000 + (ephemeral - 10000) // 2
held = []
while len(held) < 3:
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", random.randrange(low, high) if high > low else 0))
        held.append(s)
    except OSError:
        s.close()
print(*[s.getsockname()[1] for s in held])')

work=$(mktemp -d)
export ORVELLA_HOME="$work/home"
ORVELLA_BUILD_DIR="$build" ORVELLA_REMOTE_AUTH_PORT="$ra_port" ORVELLA_ACCOUNT_PORT="$account_port" \
  ORVELLA_DISPLAY_PORT="$display_port" timeout 300 setsid bash "$root/scripts/run.sh" > "$work/out" 2> "$work/err" < /dev/null &
runner=$!
# (The loops' bounds and the call's time-out only end a wait for what never comes: a loaded
# machine may take minutes to generate the configuration's keys and start the services.)
for _ in $(seq 2400); do
  grep -q "^=====" "$work/out" 2>/dev/null && grep -q "first-login" "$work/out" && break
  kill -0 "$runner" 2>/dev/null || break
  sleep 0.1
done
grep -q "first-login demo.user" "$work/out" || fail "the run command did not come up or print the first-login command: $(cat "$work/err")"

bash "$root/scripts/run.sh" first-login demo.user > "$work/reset" 2>&1 || fail "first-login failed: $(cat "$work/reset")"
grep -q "demo.user must change its password at its next log-in" "$work/reset" || fail "first-login said: $(cat "$work/reset")"

# The next log-in, as the app makes it: authChanged 0, and the change's code sent.
problem=$(python3 - "$ORVELLA_HOME" <<'PYTHON'
import json, os, ssl, sys, urllib.request
home = sys.argv[1]
c = json.load(open(home + "/config.json"))
user = next(u for u in c["account"]["users"] if u["user_name"] == "demo.user")
context = ssl.create_default_context(cafile=c["net"]["ca_file"])
body = json.dumps({"userName": "demo.user", "password": user["password"], "platform": "IOS", "deviceId": "test"})
call = urllib.request.Request(c["account"]["base_url"] + "nimbrelAuthentication", data=body.encode(),
                              headers={"Content-Type": "application/json"}, method="POST")
reply = json.loads(urllib.request.urlopen(call, context=context, timeout=60).read())
if reply.get("errorCode") != "00" or reply.get("authChanged") != 0:
    print("the log-in answered errorCode %r, authChanged %r" % (reply.get("errorCode"), reply.get("authChanged")))
log = home + "/account/sent-messages.log"
sent = open(log).read() if os.path.exists(log) else ""
if "(demo.user, changepass)" not in sent:
    print("no password-change code was sent to demo.user")
PYTHON
)
[ -z "$problem" ] || fail "$problem"

if bash "$root/scripts/run.sh" first-login nobody > "$work/nobody" 2>&1; then
  fail "first-login of an unknown account succeeded"
fi
grep -q "No account nobody" "$work/nobody" && grep -q "demo.qr" "$work/nobody" || fail "first-login nobody said: $(cat "$work/nobody")"

kill -TERM "$runner" 2>/dev/null
wait "$runner"
for _ in $(seq 600); do pgrep -s "$runner" > /dev/null || break; sleep 0.1; done
pgrep -s "$runner" > /dev/null && fail "processes were left running: $(pgrep -a -s "$runner")"
pkill -s "$runner" 2>/dev/null
rm -rf "$work"

[ "$failures" -eq 0 ] && echo "run command: first-login leads the demo account to the password change"
exit $((failures > 0))
