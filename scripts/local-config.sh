#!/usr/bin/env bash
# Generates the local configuration that the app and the stand-in services share, once:
# secrets, the test PKI and the local URLs, in $ORVELLA_HOME/config.json (mode 0600).
# The demo user "demo.user" logs in with an e-mail code, the demo user "demo.qr" with a QR code
# shown to the display's camera; the stand-in service writes the codes it sends to
# $ORVELLA_HOME/remote-auth/sent-messages.log.
# Usage: scripts/local-config.sh BUILD_DIR
#   ORVELLA_REMOTE_AUTH_PORT, ORVELLA_ACCOUNT_PORT, ORVELLA_DISPLAY_PORT: the ports of the
#   remote-authorisation service, the account service and the app's display (8443, 8444 and 8700
#   when the configuration is first generated). A value given here replaces the configured one on
#   every run, and the generated local URLs that lead to that service follow it.
set -euo pipefail
build=${1:?usage: local-config.sh BUILD_DIR}
home=${ORVELLA_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/orvella}
for variable in ORVELLA_REMOTE_AUTH_PORT ORVELLA_ACCOUNT_PORT ORVELLA_DISPLAY_PORT; do
  value=${!variable:-}
  if [ -n "$value" ] && ! { [[ $value =~ ^[0-9]{1,5}$ ]] && [ "$((10#$value))" -le 65535 ]; }; then
    echo "$variable must be a port number from 0 (any free port) to 65535, not \"$value\"" >&2
    exit 2
  fi
done
port=${ORVELLA_REMOTE_AUTH_PORT:-8443}
mkdir -p "$home" && chmod 700 "$home"
config="$home/config.json"
pki="$home/remote-auth/pki"

"$build/bin/orvella-pki" --keep "$pki" >/dev/null

if [ ! -f "$config" ]; then
  secret() { openssl rand -hex 24; }
  sdk_secret=$(secret)
  host_secret=$(secret)
  admin_secret=$(secret)
  umask 077
  cat > "$config" <<JSON
{
  "sdk": { "client_id": "Xkikyd-Lmiupw", "client_secret": "$sdk_secret" },
  "app": {
    "server_url": "https://127.0.0.1:$port/klnx/service/plq",
    "client_id": "orvella-host",
    "client_secret": "$host_secret"
  },
  "net": { "ca_file": "$pki/root-ca.pem" },
  "security": { "trust_anchors": ["$pki/root-ca.pem"] },
  "device": { "machine": "iPhone12,3", "secure_element": true },
  "remote_auth": {
    "port": $port,
    "admin_secret": "$admin_secret",
    "sdk_client_secret": "$sdk_secret",
    "host_client_id": "orvella-host",
    "host_client_secret": "$host_secret",
    "users": [
      { "user_id": "demo.user", "name": "Demo User", "email": "demo.user@example.com", "phone": "+84900000000",
        "auth_type": "EMAIL_OTP", "device_key_type": "EC", "device_key_size": 256,
        "secure_element_required": true, "biometric_required": false }
    ]
  }
}
JSON
  chmod 600 "$config"
else
  # One that cannot be read is named, by a position only, and left as it is.
  python3 - "$config" <<'PYTHON' || exit 1
import json, sys
path = sys.argv[1]
try:
    c = json.loads(open(path, "rb").read().decode("utf-8"))
except OSError as e:
    sys.exit("%s: cannot be read: %s" % (path, e.strerror))
except UnicodeDecodeError as e:
    sys.exit("%s: is not UTF-8 text (at byte %d)" % (path, e.start + 1))
except ValueError as e:
    sys.exit("%s: is not JSON (%s: line %d, column %d)" % (path, e.msg, e.lineno, e.colno))
if not isinstance(c, dict):
    sys.exit("%s: is not a JSON object" % path)
for section, members in (("remote_auth", ("port", "users")), ("app", ()), ("net", ())):
    missing = ['section "%s"' % section] if not isinstance(c.get(section), dict) else \
              ['"%s" in "%s"' % (m, section) for m in members if m not in c[section]]
    if missing:
        sys.exit("%s: has no %s; remove the file to have a new one generated" % (path, missing[0]))
PYTHON
  # Configurations generated before gave the demo user a type the service sends no code for.
  sed -i 's/"auth_type": "OTP"/"auth_type": "EMAIL_OTP"/' "$config"
fi

# The account service's section, added when missing: its port, the hosts the app reaches, the
# client id and secret its parameter cache hands out (the app's own), the hotline, the demo
# account and an administration secret. The two pins (the root's key and the backup key) are
# refreshed on every run so that they follow the PKI.
account_port=${ORVELLA_ACCOUNT_PORT:-8444}
pin() { openssl pkey "$@" -outform der | openssl dgst -sha256 -binary | base64; }
root_pin=$(openssl x509 -in "$pki/root-ca.pem" -noout -pubkey | pin -pubin)
backup_pin=$(pin -in "$pki/backup-root.key" -pubout)
python3 - "$config" "$account_port" "$root_pin" "$backup_pin" "$pki" "$(openssl rand -hex 24)" \
  "Demo#1$(openssl rand -hex 6)" <<'PYTHON'
import json, sys
path, port, root_pin, backup_pin, pki, admin_secret, demo_password = sys.argv[1:]
c = json.load(open(path))
if "account" not in c:
    port = int(port)
    c["account"] = {
        "port": port,
        "host": "127.0.0.1:%d" % port,
        "base_url": "https://127.0.0.1:%d/CA_Service_Rest/DRX_API/CaApiForMobileMain/ca/" % port,
        "remote_auth_host": "127.0.0.1:%d" % c["remote_auth"]["port"],
        "pki_directory": pki,
        "client_id": c["app"]["client_id"],
        "client_secret": c["app"]["client_secret"],
        "hotline": "1900 0000",
        "admin_secret": admin_secret,
        "users": [
            {"user_name": "demo.user", "password": demo_password, "user_id": "demo.user",
             "email": "demo.user@example.com", "phone": "+84900000000", "auth_changed": 1}
        ],
    }
c["account"]["pins"] = [root_pin, backup_pin]
json.dump(c, open(path, "w"), indent=2)
PYTHON
# Added when missing: the app's push channel (the remote-authorisation service delivers pushes to
# the app's long poll under its base path), the display's port, and the QR demo user in both
# services (its remote-authorisation user checks a QR code instead of a one-time code). Then the
# ports given in the environment: each replaces the configured one, and the local URLs and hosts
# that named the old port (as generated) name the new one.
python3 - "$config" "${ORVELLA_REMOTE_AUTH_PORT:-}" "${ORVELLA_ACCOUNT_PORT:-}" "${ORVELLA_DISPLAY_PORT:-}" \
  "Demo#2$(openssl rand -hex 6)" <<'PYTHON'
import json, sys
path, remote_auth_port, account_port, display_port, qr_password = sys.argv[1:]
c = json.load(open(path))
if "notify" not in c:
    c["notify"] = {"push_url": "https://127.0.0.1:%d/klnx/service/plq/push" % c["remote_auth"]["port"]}
display = c.setdefault("display", {})
if display_port:
    display["port"] = int(display_port)
display.setdefault("port", 8700)

def move(section, port, followers):
    """Gives the section the port; the members (section, name) in followers that lead to its old
    port on 127.0.0.1 lead to the new one."""
    old, new = c[section]["port"], int(port)
    c[section]["port"] = new
    for owner, name in followers:
        value = c.get(owner, {}).get(name)
        if not isinstance(value, str):
            continue
        url = "https://127.0.0.1:%s/" % old
        if value.startswith(url):
            c[owner][name] = "https://127.0.0.1:%d/" % new + value[len(url):]
        elif value == "127.0.0.1:%s" % old:
            c[owner][name] = "127.0.0.1:%d" % new

if remote_auth_port:
    move("remote_auth", remote_auth_port,
         [("app", "server_url"), ("notify", "push_url"), ("account", "remote_auth_host")])
if account_port:
    move("account", account_port, [("account", "host"), ("account", "base_url")])
if not any(u.get("user_id") == "demo.qr" for u in c["remote_auth"]["users"]):
    c["remote_auth"]["users"].append(
        {"user_id": "demo.qr", "name": "Demo QR User", "email": "demo.qr@example.com", "phone": "+84900000001",
         "auth_type": "QR_CODE", "device_key_type": "EC", "device_key_size": 256,
         "secure_element_required": True, "biometric_required": False})
if not any(u.get("user_name") == "demo.qr" for u in c["account"]["users"]):
    c["account"]["users"].append(
        {"user_name": "demo.qr", "password": qr_password, "user_id": "demo.qr",
         "email": "demo.qr@example.com", "phone": "+84900000001", "auth_changed": 1})
json.dump(c, open(path, "w"), indent=2)
PYTHON
echo "$config"
