#!/usr/bin/env bash
# Installs what is missing, builds and starts Kestrune. Arguments go to the application.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DKESTRUNE_BUILD_TESTS=OFF
exec "$root/build/Sources/kestrune" "$@"
