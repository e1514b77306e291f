#!/usr/bin/env bash
# Generates the local configuration that the app and the stand-in services share, once:
# secrets, the test PKI and the local URLs, in $ORVELLA_HOME/config.json (mode 0600).
# The demo user "demo.user" logs in with an e-mail code, the demo user "demo.qr" with a QR code
# shown to the display's camera; the stand-in service writes the codes it sends to
# $ORVELLA_HOME/remote-auth/sent-messages.log.
# Usage: scripts/local-config.sh BUILD_DIR
#   ORVELLA_REMOTE_AUTH_PORT, ORVELLA_ACCOUNT_PORT: the services' ports when the configuration is
#   first generated (8443, 8444); ORVELLA_DISPLAY_PORT: the display's port (8700 when the
#   configuration names none; a value given here replaces the configured one).
set -euo pipefail
build=${1:?usage: local-config.sh BUILD_DIR}
home=${ORVELLA_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/orvella}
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
# services (its remote-authorisation user checks a QR code instead of a one-time code).
python3 - "$config" "${ORVELLA_DISPLAY_PORT:-}" "Demo#2$(openssl rand -hex 6)" <<'PYTHON'
import json, sys
path, display_port, qr_password = sys.argv[1:]
c = json.load(open(path))
if "notify" not in c:
    c["notify"] = {"push_url": "https://127.0.0.1:%d/klnx/service/plq/push" % c["remote_auth"]["port"]}
display = c.setdefault("display", {})
if display_port:
    display["port"] = int(display_port)
display.setdefault("port", 8700)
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
