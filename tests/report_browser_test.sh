#!/usr/bin/env bash
# velmark-report's pages in a real browser (headless Chromium): for the bundled
# example, for a long generated trace and for the comparison page of ten traces, the
# page renders to PNG, logs nothing to the console, and each of its plot areas holds
# drawn pixels (its data alone, drawn on a canvas); the standalone SVG parses as XML.
# The long trace's page stays small; sorting the item table by change orders it.
#   report_browser_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src="$1"
build="$2"
. "$(dirname "${BASH_SOURCE[0]}")/support/script_support.sh"
. "$(dirname "${BASH_SOURCE[0]}")/support/chromium.sh"

# 1,000,000 frames: jitter, concealment with and without loss, drops, an RTP wrap.
awk 'BEGIN { srand(3); rtp = 4294000000; play = 100
  for (k = 0; k < 1000000; k++) {
    c = (rand() < 0.02); d = int(rand() * 60) + 20
    printf "%d;%.0f;%.0f;%.3f;%d\n", k, c ? -1 : rtp % 4294967296, c ? -1 : play - d, play, c
    rtp += (rand() < 0.01) ? 40 : ((c && rand() < 0.5) ? 0 : 20); play += 20 + rand() / 2
  } }' >"$tmp/long.txt"
awk 'BEGIN { for (i = 0; i < 200; i++) printf "astrip -sample -start %.0f -n 160000 long.raw item%03d.raw\n", (4294000000 + i * 100000) * 16, i }' \
  >"$tmp/long_items.txt"

"$build/velmark-report" --fs 16000 --items "$src/examples/undo_concat.txt" --html "$tmp/example.html" \
  --svg "$tmp/example.svg" "$src/examples/trace.txt" >/dev/null
"$build/velmark-report" --fs 16000 --items "$tmp/long_items.txt" --html "$tmp/long.html" --svg "$tmp/long.svg" \
  "$tmp/long.txt" >/dev/null
# Ten conditions: the same items through ten network profiles of growing jitter.
names=()
for t in 0 1 2 3 4 5 6 7 8 9; do
  awk -v t="$t" 'BEGIN { srand(10 + t); play = 100
    for (k = 0; k < 30000; k++) {
      c = (rand() < 0.01 * t); d = int(rand() * (20 + 30 * t)) + 20
      printf "%d;%d;%d;%.3f;%d\n", k, c ? -1 : 20 * k, c ? -1 : play - d, play, c
      play += 20 + (rand() - 0.5) / 4
    } }' >"$tmp/condition$t.txt"
  names+=("$tmp/condition$t.txt")
done
awk 'BEGIN { for (i = 0; i < 150; i++) printf "astrip -sample -start %d -n 64000 cat.raw item%03d.raw\n", i * 64000, i }' \
  >"$tmp/conditions_items.txt"
"$build/velmark-report" --fs 16000 --items "$tmp/conditions_items.txt" --html "$tmp/compare.html" "${names[@]}" >/dev/null
touch "$tmp/compare.svg"  # no picture of its own: the check skips it

size="$(wc -c <"$tmp/long.html")"
[ "$size" -lt 3000000 ] || fail "the page of a 1,000,000-frame trace has $size bytes"

# Draws each plot's data group alone on a canvas and counts the pixels it colours;
# checks that the SVG file is well-formed XML.
cat >"$tmp/check.html" <<'HTML'
<!DOCTYPE html><html><body><pre id="out">pending</pre>
<iframe id="page" width="1200" height="800"></iframe><iframe id="svg" width="1200" height="600"></iframe>
<script>
var parts = location.hash.slice(1).split('|'), name = parts[0], plots = parts[1].split(','), results = [],
    pending = plots.length + 2;
function report(text) { results.push(text); if (--pending === 0) document.getElementById('out').textContent = 'RES' + 'ULT ' + results.join(', '); }
var svgFrame = document.getElementById('svg');
svgFrame.onload = function () {
  var doc = svgFrame.contentDocument;
  if (name === 'compare') { report('svg none'); return; }
  report('svg ' + (doc.getElementsByTagName('parsererror').length === 0 && doc.documentElement.localName === 'svg' ? 'xml' : 'broken'));
};
var page = document.getElementById('page');
page.onload = function () {
  // Sorting by change (a click on its header) puts the changes in order.
  var doc = page.contentDocument, table = doc.getElementById(name === 'compare' ? 'traces' : 'items');
  var header = table && Array.prototype.filter.call(table.tHead.rows[0].cells, function (th) {
    return th.textContent === (name === 'compare' ? 'delay p99 ms' : 'change ms'); })[0];
  if (!header) { report('table missing'); } else {
    header.click();
    var keys = Array.prototype.map.call(table.tBodies[0].rows, function (row) {
      var v = row.cells[header.cellIndex].dataset.v; return v === undefined ? Infinity : +v; });
    var sorted = keys.every(function (k, i) { return i === 0 || keys[i - 1] <= k; });
    report('sort ' + (sorted && keys.length > 1 ? 'ordered' : 'unordered ' + keys.join(' ')));
  }
  plots.forEach(function (id) {
    var svg = page.contentDocument.getElementById(id);
    if (!svg) { report(id + ' missing'); return; }
    var copy = svg.cloneNode(true);
    Array.prototype.slice.call(copy.children).forEach(function (c) {
      if (!(c.localName === 'g' && c.getAttribute('class') === 'data')) copy.removeChild(c);
    });
    var w = +svg.getAttribute('width'), h = +svg.getAttribute('height'), img = new Image();
    img.onload = function () {
      var canvas = document.createElement('canvas'); canvas.width = w; canvas.height = h;
      var ctx = canvas.getContext('2d'); ctx.drawImage(img, 0, 0);
      var data = ctx.getImageData(0, 0, w, h).data, drawn = 0;
      for (var i = 3; i < data.length; i += 4) if (data[i] > 0) ++drawn;
      report(id + ' ' + drawn);
    };
    img.onerror = function () { report(id + ' unreadable'); };
    img.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(new XMLSerializer().serializeToString(copy));
  });
};
page.src = name + '.html'; svgFrame.src = name + '.svg';
</script></body></html>
HTML

plots_example=plot-timeline,plot-cdf,plot-items,plot-item-bars
plots_long=plot-timeline,plot-cdf,plot-items,plot-item-bars
plots_compare=plot-cdfs
for name in example long compare; do
  plots="plots_$name"; plots="${!plots}"
  chrome --enable-logging=stderr --v=0 --window-size=1200,2400 --screenshot="$tmp/$name.png" \
    "file://$tmp/$name.html" >"$tmp/$name.log" 2>&1 || fail "$name: chromium failed: $(tail -n 5 "$tmp/$name.log")"
  [ "$(wc -c <"$tmp/$name.png")" -gt 20000 ] || fail "$name: no picture of the page"
  if grep -E 'CONSOLE' "$tmp/$name.log" | grep -F "$name.html"; then fail "$name: the page logged to the console"; fi
  result="$(chrome --allow-file-access-from-files --virtual-time-budget=20000 --dump-dom "file://$tmp/check.html#$name|$plots" \
    2>/dev/null | grep -o 'RESULT [^<]*' || true)"
  echo "$name: ${result:-no result}"
  case "$result" in *missing*|*unreadable*|*broken*|*unordered*|'') fail "$name: $result" ;; esac
  grep -q 'sort ordered' <<<"$result" || fail "$name: the table does not sort"
  for plot in ${plots//,/ }; do
    drawn="$(sed -n "s/.*$plot \([0-9]*\).*/\1/p" <<<"$result")"
    [ "${drawn:-0}" -gt 500 ] || fail "$name: $plot has ${drawn:-no} drawn pixels"
  done
  [ "$name" = compare ] || grep -q 'svg xml' <<<"$result" || fail "$name: the SVG is not well-formed XML"
done
grep -q '<table id="item-changes">' "$tmp/compare.html" || fail "compare: no table of the items' changes"
[ "$(grep -o '<tr[ >]' "$tmp/compare.html" | wc -l)" -ge 160 ] || fail "compare: rows missing"
echo "pages render, without console messages, with drawn plots and tables that sort"
