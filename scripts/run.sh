#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the program on its local default.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
dir=$("$root/scripts/build.sh" | tail -n 1)
if [ -x "$dir/bin/Orvella_IOS" ]; then
  exec "$dir/bin/Orvella_IOS" "$@"
fi
echo "The app is not built yet. What can run now:"
echo "  $root/scripts/test.sh             builds and runs every test"
for b in "$dir"/bin/*; do
  [ -x "$b" ] && echo "  $b"
done
