# Shared set-up of ./scripts/test and ./scripts/demo: system packages, configure, build.
# shellcheck shell=bash

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD_DIR=${ORVO_BUILD_DIR:-$ROOT/build}
JOBS=${ORVO_JOBS:-$(nproc)}

# Debian packages the build, the tests and the demos need. Node.js and npm come with the machine.
ORVO_PACKAGES=(
  cmake g++ ninja-build pkg-config
  qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql
  qt6-tools-dev libqt6opengl6-dev
  libsodium-dev libargon2-dev libzxcvbn-dev libmicrohttpd-dev
  doxygen lintian dpkg-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev libpq-dev
  zlib1g-dev
  postgresql
  xvfb xauth
  chromium
  nginx
  sqlite3
)

log() { printf '==> %s\n' "$*" >&2; }

ensure_packages() {
  local missing=()
  for p in "${ORVO_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The node packages of the browser tests (package-lock.json), installed when missing or older
# than the lock file. They download no browser: the tests launch Debian's chromium.
ensure_node_packages() {
  if ! command -v npm >/dev/null; then
    log "npm not found: the browser tests will fail"
    return 0
  fi
  local installed="$ROOT/node_modules/.package-lock.json"
  if [ ! -f "$installed" ] || [ "$ROOT/package-lock.json" -nt "$installed" ]; then
    log "installing the browser tests' node packages"
    (cd "$ROOT" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  fi
}

# Extra cache settings of the build (./scripts/test --sanitize, ./scripts/fuzz set them).
CMAKE_EXTRA=()

# build_all [TARGET...]: configures when needed and builds the targets (everything without any).
build_all() {
  if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    log "configuring in $BUILD_DIR"
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${CMAKE_EXTRA[@]}" >/dev/null
  fi
  log "building ${*:-everything} with $JOBS jobs"
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  cmake --build "$BUILD_DIR" -j "$JOBS" "${targets[@]}"
}

free_port() {
  python3 - <<'PY' 2>/dev/null || echo $((20000 + RANDOM % 20000))
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
PY
}

# Starts a throw-away PostgreSQL server in a temporary folder; sets PG_URL, or returns 1.
PG_DIR=""
start_postgres() {
  local bindir
  bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  [ -x "$bindir/initdb" ] || { log "PostgreSQL server binaries not found"; return 1; }
  PG_DIR=$(mktemp -d /tmp/orvo-pg.XXXXXX)
  local port runas=()
  port=$(free_port)
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres "$PG_DIR"
    runas=(su postgres -s /bin/sh -c)
  else
    runas=(sh -c)
  fi
  if ! "${runas[@]}" "'$bindir/initdb' -D '$PG_DIR/data' -A trust -U postgres >'$PG_DIR/initdb.log' 2>&1 &&
      '$bindir/pg_ctl' -D '$PG_DIR/data' -l '$PG_DIR/server.log' -w -t 60 start \
      -o \"-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories='$PG_DIR' -c fsync=off -c max_connections=200\" >/dev/null"; then
    log "PostgreSQL did not start:"; cat "$PG_DIR"/*.log >&2 || true
    return 1
  fi
  PG_BINDIR=$bindir
  PG_URL="postgresql://postgres@127.0.0.1:$port/postgres"
}

stop_postgres() {
  [ -n "$PG_DIR" ] && [ -d "$PG_DIR/data" ] || return 0
  if [ "$(id -u)" -eq 0 ]; then
    su postgres -s /bin/sh -c "'$PG_BINDIR/pg_ctl' -D '$PG_DIR/data' -m fast -w stop" >/dev/null 2>&1 || true
  else
    "$PG_BINDIR/pg_ctl" -D "$PG_DIR/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$PG_DIR"
}
