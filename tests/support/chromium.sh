# Headless Chromium for the browser tests: sourced after script_support.sh (`tmp`
# and `fail`); defines `chrome ARGS...`.
browser="$(command -v chromium || command -v chromium-browser || true)"
[ -n "$browser" ] || fail "no chromium (Debian: chromium)"
# Chromium refuses to start as root inside its sandbox; anyone else keeps the sandbox.
# The background services would only knock on a closed network.
sandbox=()
[ "$(id -u)" != 0 ] || sandbox=(--no-sandbox)
chrome() {
  "$browser" --headless "${sandbox[@]}" --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$tmp/profile" "$@"
}
