#!/usr/bin/env bash
# The run command. With no argument: installs what is missing, builds everything, generates the
# local configuration and runs the stand-in remote-authorisation and account services on
# 127.0.0.1 (the demo users, one pending request) and the app with its display, the device's
# screen in a browser. It prints the address to open, the demo accounts, where their codes are
# written and how to make more requests. Ctrl-C ends everything.
#
# It starts nothing when a port it needs is taken, and stops everything it started, with a
# message naming the port, when a service does not come up: each service writes a ready file
# with its process id once it listens, so what answers on each port is the program started here.
# ORVELLA_BUILD_DIR=DIR runs the programs already built in DIR (no install, no build).
#
# While it runs, from another terminal:
#   scripts/run.sh request [TEXT]     a new pending request for demo.user (pushed to the app)
#   scripts/run.sh qr-picture FILE    the QR code the service expects from demo.qr, as a PNG
#                                     picture to choose beside the display's camera
#   scripts/run.sh first-login [USER] the demo account USER (demo.user) back to its configured
#                                     password, which it must change at its next log-in
#
# ORVELLA_REMOTE_AUTH_PORT, ORVELLA_ACCOUNT_PORT and ORVELLA_DISPLAY_PORT give the services and
# the display other ports (scripts/local-config.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export ORVELLA_HOME=${ORVELLA_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/orvella}

# The administration calls of the remote-authorisation service and of the account service
# (header X-Admin-Secret from the configuration, over HTTPS with the local PKI's root).
admin() {
  python3 - "$ORVELLA_HOME/config.json" "$@" <<'PYTHON'
import json, ssl, sys, urllib.error, urllib.parse, urllib.request
path, what = sys.argv[1], sys.argv[2]
c = json.load(open(path))
base = c["app"]["server_url"]
context = ssl.create_default_context(cafile=c["net"]["ca_file"])
headers = {"X-Admin-Secret": c["remote_auth"]["admin_secret"]}
if what == "first-login":
    # The account service's POST /admin/users replaces the account: its configured password again,
    # "auth_changed" 0 (the password must be changed at the next log-in).
    name = sys.argv[3] if len(sys.argv) > 3 and sys.argv[3] else "demo.user"
    user = next((u for u in c["account"]["users"] if u.get("user_name") == name), None)
    if user is None:
        sys.exit("No account %s in %s (the demo accounts: %s)." %
                 (name, path, ", ".join(u.get("user_name", "?") for u in c["account"]["users"])))
    account = urllib.parse.urlsplit(c["account"]["base_url"])
    base = "%s://%s" % (account.scheme, account.netloc)
    headers = {"X-Admin-Secret": c["account"]["admin_secret"], "Content-Type": "application/json"}
    body = dict((k, user[k]) for k in ("user_name", "password", "user_id", "email", "phone") if k in user)
    body["auth_changed"] = 0
    call = urllib.request.Request(base + "/admin/users", data=json.dumps(body).encode(), headers=headers,
                                  method="POST")
elif what == "request":
    text = sys.argv[3] if len(sys.argv) > 3 and sys.argv[3] else "Please approve the next demo document"
    body = json.dumps({"user_id": "demo.user", "display_text": text}).encode()
    headers["Content-Type"] = "application/json"
    call = urllib.request.Request(base + "/admin/requests", data=body, headers=headers, method="POST")
else:
    call = urllib.request.Request(base + "/admin/users/demo.qr/qrcode.png", headers=headers)
try:
    with urllib.request.urlopen(call, context=context, timeout=10) as reply:
        answer = reply.read()
except urllib.error.HTTPError as e:
    if what == "qr-picture" and e.code == 404:
        # The service makes demo.qr's code when the app asks for it, and forgets it once used.
        sys.exit("No QR code is waiting for demo.qr: run this once the app shows its camera (log in"
                 " as demo.qr; the camera's control appears beside the screen). Nothing was written.")
    sys.exit("The service refused: %s %s" % (e.code, e.read().decode(errors="replace")))
except OSError as e:
    sys.exit("The service does not answer on %s (is scripts/run.sh running?): %s" % (base, e))
if what == "first-login":
    print("%s must change its password at its next log-in: log in with %s. The code the password"
          " screen asks for is in %s/account/sent-messages.log." % (name, user["password"], sys.argv[4]))
    print("(The account service keeps this until it restarts: scripts/run.sh starts it from the"
          " configuration again.)")
elif what == "request":
    r = json.loads(answer)
    print("Pending request %s for demo.user; pushed to %d device(s)." % (r["transaction_id"], r["pushed_to"]))
    if not r["pushed_to"]:
        print("No push went out: tap Refresh on the app's AUTHORISATION REQUESTS screen (Home's"
              " \"Uỷ quyền xác thực\" opens it). The app registers for pushes five seconds after a"
              " log-in with the device registered: log out and in again for the next requests to"
              " arrive as pushes.")
else:
    open(sys.argv[3], "wb").write(answer)
    print("Wrote %s: choose it beside the display's camera (\"Camera\")." % sys.argv[3])
PYTHON
}

case "${1:-}" in
  request) admin request "${2:-}"; exit ;;
  qr-picture)
    [ -n "${2:-}" ] || { echo "usage: scripts/run.sh qr-picture FILE" >&2; exit 2; }
    admin qr-picture "$2"; exit ;;
  first-login) admin first-login "${2:-}" "$ORVELLA_HOME"; exit ;;
  "") ;;
  *) echo "usage: scripts/run.sh [request [TEXT] | qr-picture FILE | first-login [USER]]" >&2; exit 2 ;;
esac

if [ -n "${ORVELLA_BUILD_DIR:-}" ]; then
  dir=$ORVELLA_BUILD_DIR
else
  "$root/scripts/install-deps.sh"
  dir=$("$root/scripts/build.sh" | tail -n 1)
fi
config=$("$root/scripts/local-config.sh" "$dir")
export ORVELLA_CONFIG="$config"

read -r ra_port account_port display_port < <(python3 -c 'import json,sys; c=json.load(open(sys.argv[1]))
print(c["remote_auth"]["port"], c["account"]["port"], c["display"]["port"])' "$config")

# Nothing starts while a port is taken: whatever answers there is another program.
taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
for entry in "$ra_port:ORVELLA_REMOTE_AUTH_PORT:the remote-authorisation service" \
             "$account_port:ORVELLA_ACCOUNT_PORT:the account service" "$display_port:ORVELLA_DISPLAY_PORT:the app's display"; do
  port=${entry%%:*}
  rest=${entry#*:}
  variable=${rest%%:*}
  what=${rest#*:}
  if taken "$port"; then
    echo "Port $port on 127.0.0.1 (for $what) is taken by another program: nothing was started." >&2
    echo "Free the port, or give $what another one: $variable=<port> scripts/run.sh" >&2
    exit 1
  fi
done

started=()
ready_dir=$(mktemp -d)
stop_started() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$ready_dir"
}
trap stop_started EXIT

# Waits until the service started as PID writes its ready file naming PID and PORT (at most 30
# seconds); else stops everything started and leaves with a message naming the port.
wait_ready() {
  local name=$1 pid=$2 port=$3 file=$4
  for _ in $(seq 300); do
    if [ -s "$file" ]; then
      read -r ready_pid ready_port < "$file"
      if [ "$ready_pid" = "$pid" ] && [ "$ready_port" = "$port" ]; then return 0; fi
      echo "$name (process $pid) reported $ready_pid $ready_port, not itself on port $port: stopping." >&2
      exit 1
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "$name did not start on 127.0.0.1:$port (its message is above): stopping." >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "$name did not report listening on 127.0.0.1:$port within 30 seconds: stopping." >&2
  exit 1
}

# Each service listens on the port of its configuration section; the codes they send land in
# their sent-messages.log.
"$dir/bin/remote-auth-service" --data "$ORVELLA_HOME/remote-auth" --config "$config" \
  --request "demo.user:Please approve the demo document" --ready "$ready_dir/remote-auth" &
started+=($!)
wait_ready "The remote-authorisation service" "$!" "$ra_port" "$ready_dir/remote-auth"
"$dir/bin/account-service" --data "$ORVELLA_HOME/account" --config "$config" --pki "$ORVELLA_HOME/remote-auth/pki" \
  --ready "$ready_dir/account" &
started+=($!)
wait_ready "The account service" "$!" "$account_port" "$ready_dir/account"

"$dir/bin/Orvella_IOS" > >(tee "$ready_dir/app.out") 2>&1 &
app=$!
started+=("$app")
# The app prints its display's address once the display listens.
for _ in $(seq 300); do
  grep -q "^display: http://127.0.0.1:$display_port/" "$ready_dir/app.out" 2>/dev/null && break
  if ! kill -0 "$app" 2>/dev/null || grep -q "the display could not start" "$ready_dir/app.out" 2>/dev/null; then
    echo "The app's display did not start on 127.0.0.1:$display_port (its message is above): stopping." >&2
    exit 1
  fi
  sleep 0.1
done
# The commands to paste, runnable from any directory (with the data directory when it is not the
# default one).
again="$root/scripts/run.sh"
[ "$ORVELLA_HOME" = "${XDG_DATA_HOME:-$HOME/.local/share}/orvella" ] || again="ORVELLA_HOME=$ORVELLA_HOME $again"
python3 - "$config" "$ORVELLA_HOME" "$again" <<'PYTHON'
import json, sys
c = json.load(open(sys.argv[1]))
home, again = sys.argv[2], sys.argv[3]
users = {u["user_name"]: u for u in c["account"]["users"]}
demo, qr = users["demo.user"], users.get("demo.qr")
print("""
================================================================================================
Open http://127.0.0.1:%(port)d/ in a browser on this machine: it is the phone's screen. Click to
tap; type with the keyboard while a field is editing. The key prompt and the camera show there.

Log in as %(user)s, password %(password)s. The app asks for the one-time code the
service e-mails; read it with
    tail -f %(home)s/remote-auth/sent-messages.log
(the account service's codes, for the password screens: %(home)s/account/sent-messages.log).
After the code the device registers (allow the key prompt); then the demo request shows:
Authorise it (allow the prompt again) or Cancel to decline it.

Another pending request for %(user)s, from another terminal:
    %(again)s request "Please approve contract 2"
Tap Refresh on the AUTHORISATION REQUESTS screen (Home's "Uỷ quyền xác thực" opens it) to see
it. It arrives as a push only once Home has registered for pushes, five seconds after a log-in
with the device registered: after the first log-in's registration, log out (menu ☰) and log in
again; from then on requests arrive as pushes.""" % {
    "port": c["display"]["port"], "user": demo["user_name"], "password": demo["password"], "home": home,
    "again": again})
if qr:
    print("""
The QR check: log in as %(user)s, password %(password)s (menu ☰, "Đăng xuất" logs out).
Once the app shows its camera (the camera's control appears beside the screen; the service
makes the code then), save the service's QR code with
    %(again)s qr-picture /tmp/orvella-qr.png
and choose that file beside the screen, under "Camera".""" % {"user": qr["user_name"], "password": qr["password"],
                                                             "again": again})
print("""
Both accounts have changed their first password already. To see the first log-in's password
change, reset one (back to the password above) and log in with it again:
    %(again)s first-login %(user)s""" % {"again": again, "user": demo["user_name"]})
print("================================================================================================")
PYTHON

# Ctrl-C or SIGTERM ends the app cleanly (it writes its stores out); then the services end.
trap 'kill -TERM $app 2>/dev/null || true' INT TERM
while kill -0 "$app" 2>/dev/null; do wait "$app" || true; done
