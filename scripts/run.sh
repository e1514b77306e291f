#!/usr/bin/env bash
# Installs what is missing, builds everything, generates the local configuration and runs the
# program on its local default: the stand-in remote-authorisation and account services on
# 127.0.0.1 with the demo user and one pending request, and the app.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
dir=$("$root/scripts/build.sh" | tail -n 1)
export ORVELLA_HOME=${ORVELLA_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/orvella}
config=$("$root/scripts/local-config.sh" "$dir")
export ORVELLA_CONFIG="$config"

# The service listens on the port of its configuration section; the codes it sends to the demo
# user land in $ORVELLA_HOME/remote-auth/sent-messages.log.
"$dir/bin/remote-auth-service" --data "$ORVELLA_HOME/remote-auth" --config "$config" \
  --request "demo.user:Please approve the demo document" &
service=$!
"$dir/bin/account-service" --data "$ORVELLA_HOME/account" --config "$config" --pki "$ORVELLA_HOME/remote-auth/pki" &
account=$!
trap 'kill $service $account 2>/dev/null || true' EXIT

# Both services answer before the app starts (at most ten seconds).
ports=$(python3 -c 'import json,sys; c=json.load(open(sys.argv[1])); print(c["remote_auth"]["port"], c["account"]["port"])' "$config")
for port in $ports; do
  for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.2; done
done

python3 - "$config" "$ORVELLA_HOME" <<'PYTHON'
import json, sys
c = json.load(open(sys.argv[1]))
home = sys.argv[2]
demo = c["account"]["users"][0]
print("Demo account: %s   password: %s" % (demo["user_name"], demo["password"]))
print("Codes the account service sends: %s/account/sent-messages.log" % home)
print("Codes the remote-authorisation service sends: %s/remote-auth/sent-messages.log" % home)
print("One pending request waits for %s; more: POST %s/admin/requests (header X-Admin-Secret)"
      % (demo["user_id"], c["app"]["server_url"]))
PYTHON

if [ -x "$dir/bin/Orvella_IOS" ]; then
  "$dir/bin/Orvella_IOS" "$@" &
  app=$!
  trap 'kill $app $service $account 2>/dev/null || true' EXIT
  trap 'kill -TERM $app 2>/dev/null || true' INT TERM
  wait "$app" || true
else
  echo "The app is not built yet. The stand-in services run (Ctrl-C stops them)."
  echo "Configuration: $config"
  echo "Codes sent to the demo user: $ORVELLA_HOME/remote-auth/sent-messages.log"
  echo "Tests: $root/scripts/test.sh"
  wait "$service"
fi
