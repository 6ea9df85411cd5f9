# What the shell tests share, sourced at their top: `tmp`, a scratch folder removed
# when the script exits, and `fail MESSAGE...`, which ends the test with that message.
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
