#!/usr/bin/env bash
# Installs what is missing, builds everything, generates the local configuration and runs the
# program on its local default: the stand-in remote-authorisation and account services on
# 127.0.0.1, and the app once it exists.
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
echo "One-time codes of the account service: $ORVELLA_HOME/account/sent-messages.log"

if [ -x "$dir/bin/Orvella_IOS" ]; then
  "$dir/bin/Orvella_IOS" "$@"
else
  echo "The app is not built yet. The stand-in services run (Ctrl-C stops them)."
  echo "Configuration: $config"
  echo "Codes sent to the demo user: $ORVELLA_HOME/remote-auth/sent-messages.log"
  echo "Tests: $root/scripts/test.sh"
  wait "$service"
fi
