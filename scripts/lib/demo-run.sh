#!/usr/bin/env bash
# A guided run of the orvo tool on a demo SQLite database made afresh each time.
set -uo pipefail
ORVO=$1
DEMO_DIR=${ORVO_DEMO_DIR:-$(cd "$(dirname "$0")/../.." && pwd)/demo}
mkdir -p "$DEMO_DIR"
DB="$DEMO_DIR/orvo-demo.db"
rm -f "$DB" "$DB-wal" "$DB-shm"

if [ -t 1 ]; then BOLD=$'\033[1m'; PLAIN=$'\033[0m'; else BOLD=""; PLAIN=""; fi
step() { printf '\n%s## %s%s\n' "$BOLD" "$*" "$PLAIN"; }
# show NOTE INPUT ARGS...: runs orvo with INPUT on standard input (the password) and shows its output.
show() {
  local note=$1 input=$2; shift 2
  printf '$ %s%s\n' "orvo $*" "${note:+    # $note}"
  if [ -n "$input" ]; then printf '%s\n' "$input" | "$ORVO" --db "sqlite:$DB" "$@"; else "$ORVO" --db "sqlite:$DB" "$@" </dev/null; fi
  local rc=$?
  [ $rc -eq 0 ] || printf '(exit status %d)\n' "$rc"
}
quiet() { local input=$1; shift; printf '%s\n' "$input" | "$ORVO" --db "sqlite:$DB" "$@" >/dev/null || { printf 'the tour stopped: orvo %s failed\n' "$*" >&2; exit 1; }; }

step "A fresh demo database: $DB"
show "" "" init

step "The demo users every demo shares: alice (administrator), bob (staff), carol (disabled), dave (no group)"
# The demo passwords are short and hold the user's name, which the password rule refuses for a new
# password: the demo relaxes the rule for its own users only (length 6, the name allowed, zxcvbn's
# score 1, which the name in them gives all four).
DEMO_RULE=(--set SecurityManager.UserBindary.MinPasswordLength=6 --set SecurityManager.UserBindary.PasswordNameCheckLength=0
           --set SecurityManager.UserBindary.MinPasswordScore=1)
quiet "alice-pw" "${DEMO_RULE[@]}" user add alice --full-name "Alice Admin"
quiet "bob-pw" "${DEMO_RULE[@]}" user add bob --full-name "Bob Builder"
quiet "carol-pw" "${DEMO_RULE[@]}" user add carol --full-name "Carol Gone" --disabled
# dave's row is written the way older software wrote it: in the built-in encoding, not hashed.
quiet "dave-pw" "${DEMO_RULE[@]}" --set SecurityManager.UserBindary.PasswordFormat=pfEncrypt user add dave --full-name "Dave Visitor"
show "" "" user list

step "Groups, the permission catalogue, grants and memberships"
quiet "" group add Admins --description "Administrators"
quiet "" group add Staff --description "Everybody at work"
for p in Orders.View Orders.Create Orders.Edit Orders.Delete Orders.Notes Reports.View Audit.View Security.Admin; do
  quiet "" permission add "$p"
done
for p in Security.Admin Orders.Delete Audit.View; do quiet "" grant group Admins "$p"; done
for p in Orders.View Orders.Create Reports.View Orders.Notes; do quiet "" grant group Staff "$p"; done
quiet "" grant user bob Orders.Edit
quiet "" member add alice Admins
quiet "" member add alice Staff
quiet "" member add bob Staff
quiet "" member add carol Staff
show "" "" group list
show "" "" permission list

step "Logins print the permissions, direct grants first, then each group's"
show "" "alice-pw" login alice
show "user names ignore letter case" "bob-pw" login BOB
show "no password, nothing recorded" "" permissions carol

step "Where each permission comes from"
show "" "" user show bob
show "held through a group" "" explain alice Orders.Delete
show "not held: exit 1" "" explain dave Reports.View

step "Refused logins: a wrong password (exit 1) and a disabled user (exit 2)"
show "a wrong password" "wrong" login bob
show "" "carol-pw" login carol

step "dave logs in against the old encoding (he holds nothing); the row is upgraded to Argon2id on the way"
show "" "dave-pw" login dave
show "" "" user list

step "A grant made twice is refused; a weak new password is refused; a new password takes effect at once"
show "" "" grant user bob Orders.Edit
show "the password rule says why" "bob-new" user passwd bob
quiet "river candle orbit" user passwd bob
show "the old password" "bob-pw" login bob
show "the new password" "river candle orbit" login bob
# Back to the password that every demo gives bob.
quiet "bob-pw" "${DEMO_RULE[@]}" user passwd bob

printf '\nDone. The demo database stays in %s; run ./scripts/demo --tool again for a fresh one.\n' "$DB"
