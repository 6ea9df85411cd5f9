#!/usr/bin/env bash
# velmark-run's page in a real browser (headless Chromium), for experiments of 5, 24
# and 1,000 conditions made by the play-out simulator (healthy ones from a clean
# network to 35 % loss and seconds of delay; faulty ones that fail or have errors):
# at 1400 px the page does not run off the screen, logs nothing to the console, sorts
# by every heading, pages 20 rows at a time, says why a condition is bad, shows its
# notes and shades its impairments, draws every shown condition's delay CDF in a
# pattern of its own, and shows a failed condition's cut findings beside its check's.
# The screenshots stay in the build tree's Testing/screenshots.
#   run_browser_test.sh SOURCE_DIR BUILD_DIR EXPERIMENT_MAKER
set -euo pipefail
build="$(cd "$2" && pwd)"
maker="$3"
. "$(dirname "${BASH_SOURCE[0]}")/support/script_support.sh"
. "$(dirname "${BASH_SOURCE[0]}")/support/chromium.sh"
shots="$build/Testing/screenshots"
mkdir -p "$shots"

# Reads the page in a frame 1400 px wide and prints one RESULT line.
cat >"$tmp/check.html" <<'HTML'
<!DOCTYPE html><html><body style="margin:0"><pre id="out">pending</pre>
<iframe id="page" width="1400" height="900" style="border:0"></iframe>
<script>
var wanted = decodeURIComponent(location.hash.slice(1)).split('|'), page = document.getElementById('page');
page.onload = function () {
  var doc = page.contentDocument, win = page.contentWindow, results = [];
  results.push('elements ' + doc.getElementsByTagName('*').length);
  var root = doc.documentElement;
  results.push('overflow ' + (root.scrollWidth > root.clientWidth ? root.scrollWidth - root.clientWidth + 'px' : 'none'));
  var table = doc.getElementById('conditions'), heads = Array.prototype.filter.call(table.tHead.rows[0].cells, function (th) { return th.textContent !== 'results'; });
  var rank = {ok: 0, warnings: 1, errors: 2, failed: 3};
  function keys(th) {
    var name = th.textContent.replace(/ [\u25B2\u25BC]$/, '');
    return Array.prototype.map.call(table.tBodies[0].rows, function (row) {
      var t = row.cells[th.cellIndex].textContent;
      if (name === 'condition' || name === 'why') return t === '' ? null : t;
      if (name === 'verdict') return rank[t];
      if (name === 'notes') return parseInt(t, 10);
      if (name === 'largest length change ms' || name === 'clock drift ppm') return t === '-' ? null : Math.abs(+t);
      return t === '-' ? null : +t;
    });
  }
  function ordered(k, up) {
    var known = k.filter(function (v) { return v !== null; });
    return k.slice(0, known.length).every(function (v) { return v !== null; }) &&
      known.every(function (v, i) { return i === 0 || (up ? known[i - 1] <= v : known[i - 1] >= v); });
  }
  var unsorted = [];
  heads.forEach(function (th) {
    th.click(); var up = keys(th); th.click(); var down = keys(th);
    if (!ordered(up, true) || !ordered(down, false)) unsorted.push(th.textContent);
  });
  results.push('sort ' + (unsorted.length ? 'unordered ' + unsorted.join(';') : 'ordered ' + heads.length));
  heads[0].click();
  results.push('rows ' + table.tBodies[0].rows.length);
  // Every bad row says why; the notes and the shading show on the rows that have them.
  var col = {};
  heads.forEach(function (th) { col[th.textContent.replace(/ [\u25B2\u25BC]$/, '')] = th.cellIndex; });
  var silent = 0, shaded = 0, noted = 0;
  Array.prototype.forEach.call(table.tBodies[0].rows, function (row) {
    var v = row.cells[col.verdict].textContent;
    if ((v === 'failed' || v === 'errors') && row.cells[col.why].textContent.length < 10) ++silent;
    if (/background/.test(row.cells[col['concealed %']].getAttribute('style') || '')) ++shaded;
    if (/^[1-9][0-9]* [a-z-]+$/.test(row.cells[col.notes].textContent)) ++noted;
  });
  results.push('silent ' + silent + ', shaded ' + shaded + ', noted ' + noted);
  // The curves: one per row shown, each in a colour and dash of its own; pointing at a
  // legend entry brings its curve forward.
  var svg = doc.getElementById('plot-cdfs'), curves = svg.querySelectorAll('g.data path');
  var styles = new Set(Array.prototype.map.call(curves, function (p) {
    return p.getAttribute('stroke') + ' ' + p.getAttribute('stroke-dasharray'); }));
  results.push('curves ' + curves.length + ' distinct ' + styles.size);
  var entry = svg.querySelector('g.entry');
  entry.dispatchEvent(new win.MouseEvent('mouseenter'));
  results.push('highlight ' + (svg.classList.contains('hot') && svg.querySelectorAll('path.curve.on').length === 1 ? 'one' : 'none'));
  entry.dispatchEvent(new win.MouseEvent('mouseleave'));
  results.push('ticks ' + svg.querySelectorAll('g.axes text').length + ', log ' + doc.getElementById('log-delay').checked);
  // A bad condition's own view: its verdict's colour, its check's and its cut's findings.
  var detail = doc.getElementById('detail');
  function detailOf(label) {
    win.location.hash = '#condition=' + encodeURIComponent(label);
    win.dispatchEvent(new win.HashChangeEvent('hashchange'));
    var box = detail.querySelector('div');
    return (detail.hidden ? 'hidden' : box.className) + ' ' + detail.textContent.replace(/\s+/g, ' ');
  }
  (wanted[0] ? wanted[0].split(',') : []).forEach(function (w) {
    var parts = w.split('='), text = detailOf(parts[0]);
    results.push('detail ' + parts[0] + ' ' + (text.indexOf(parts[1]) === 0 && text.indexOf(parts[2]) > 0 ? 'shown' : 'wrong: ' + text.slice(0, 300)));
  });
  var next = doc.getElementById('next'); for (var n = 0; n < 60; ++n) next.click();
  results.push('position ' + doc.getElementById('position').textContent);
  document.getElementById('out').textContent = 'RES' + 'ULT ' + results.join(', ');
};
page.src = wanted[1];
</script></body></html>
HTML

# check N ROWS_ON_A_PAGE DETAILS VERDICT: makes, runs and reads the experiment of N conditions.
check() {
  local n="$1" details="$2" verdict="$3" dir="$tmp/exp$1"
  mkdir "$dir"
  "$maker" "$dir" "$n" 50
  "$build/velmark-run" --quiet -j 4 --into "$dir/out" "$dir/conditions.csv" >"$dir/run.out" 2>/dev/null || true
  [ "$(head -n 1 "$dir/run.out")" = "$verdict" ] || fail "$n conditions: the run: $(head -n 1 "$dir/run.out")"
  size="$(wc -c <"$dir/out/index.html")"
  echo "page of $n conditions: $size bytes"
  chrome --enable-logging=stderr --v=0 --window-size=1400,2400 --screenshot="$shots/run-page-$n.png" \
    "file://$dir/out/index.html" >"$dir/page.log" 2>&1 || fail "$n conditions: chromium failed: $(tail -n 5 "$dir/page.log")"
  [ "$(wc -c <"$shots/run-page-$n.png")" -gt 20000 ] || fail "$n conditions: no picture of the page"
  cp "$tmp/check.html" "$dir/check.html"
  result="$(chrome --allow-file-access-from-files --enable-logging=stderr --v=0 --virtual-time-budget=20000 \
    --dump-dom "file://$dir/check.html#$details|out/index.html" 2>"$dir/check.log" | grep -o 'RESULT [^<]*' || true)"
  echo "$n conditions: ${result:-no result}"
  if grep -h 'CONSOLE' "$dir/page.log" "$dir/check.log" | grep -F "index.html"; then fail "$n conditions: the page logged to the console"; fi
  grep -q 'overflow none' <<<"$result" || fail "$n conditions: the page runs off a 1400 px screen: $result"
  grep -q 'sort ordered 26,' <<<"$result" || fail "$n conditions: the table does not sort by every heading: $result"
  local rows=$((n < 20 ? n : 20))
  grep -q "rows $rows," <<<"$result" || fail "$n conditions: not $rows rows: $result"
  grep -q 'silent 0,' <<<"$result" || fail "$n conditions: a bad condition does not say why: $result"
  grep -q "curves $rows distinct $rows," <<<"$result" || fail "$n conditions: not one curve of its own per row: $result"
  grep -q 'highlight one' <<<"$result" || fail "$n conditions: no curve brought forward: $result"
  if grep -q 'wrong:\|hidden' <<<"$result"; then fail "$n conditions: a condition's view: $result"; fi
  local last=$(( (n - 1) / 20 * 20 + 1 ))
  grep -q "position conditions $last to $n of $n" <<<"$result" || fail "$n conditions: paging: $result"
  elements="$(sed -n 's/.*elements \([0-9]*\).*/\1/p' <<<"$result")"
  [ "${elements:-99999}" -lt 3000 ] || fail "$n conditions: the page has $elements elements"
}

check 5 "swapped-decoded=verdict-errors=wrong-pairing,planted-line=verdict-failed=trace-data-after-end" \
  'verdict failed (5 conditions: 3 ok, 0 warnings, 1 errors, 1 failed)'
grep -q 'shaded 4, noted 2' <<<"$result" || fail "5 conditions: the notes and shades: $result"
check 24 "short-decoded=verdict-failed=item-failed,clean=verdict-ok=no findings" \
  'verdict failed (24 conditions: 20 ok, 0 warnings, 2 errors, 2 failed)'
# Delays from a fraction of a ms to seconds: told apart on a logarithmic axis.
grep -q 'log true' <<<"$result" || fail "24 conditions: the delay axis: $result"
# The view of a failed condition, as a lab engineer opens it from its row.
chrome --window-size=1400,1400 --screenshot="$shots/run-page-24-failed.png" \
  "file://$tmp/exp24/out/index.html#condition=short-decoded" >/dev/null 2>&1 || fail "no picture of a condition's view"
check 1000 "c27-swapped-decoded=verdict-ok=no cut,c4-planted-line=verdict-failed=trace-data-after-end" \
  'verdict failed (1000 conditions: 913 ok, 39 warnings, 5 errors, 43 failed)'
# (Each entry carries the jitter-buffer figures too: about 330 bytes more.)
[ "$size" -lt 2100000 ] || fail "the page of 1,000 conditions has $size bytes"
echo "the pages fit, render without console messages, sort, page, say why and draw every curve (screenshots in $shots)"
