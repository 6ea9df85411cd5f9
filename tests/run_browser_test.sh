#!/usr/bin/env bash
# velmark-run's page in a real browser (headless Chromium), for an experiment of
# 1,000 conditions made from the bundled example (some cut and verified, some with a
# planted fault): the page renders, logs nothing to the console, its table sorts,
# its delay CDFs are drawn, and it stays small, in bytes and in elements.
#   run_browser_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src="$(cd "$1" && pwd)"
build="$(cd "$2" && pwd)"
. "$(dirname "${BASH_SOURCE[0]}")/support/script_support.sh"
. "$(dirname "${BASH_SOURCE[0]}")/support/chromium.sh"

cp -r "$src/examples" "$tmp/exp"
cd "$tmp/exp"
awk 'NR == 301 { print "" } { print }' trace.txt >gap.txt
# Other delays: the play-out time of every frame moved on by k ms.
for k in 1 2 3 4 5 6 7 8 9; do
  awk -F';' -v k="$k" 'BEGIN { OFS = ";" } /^[0-9]/ { $4 = $4 + 10 * k } { print }' trace.txt >"trace$k.txt"
done
{
  echo "label,trace,items,fs,decoded,sent,format"
  for i in $(seq 1 1000); do
    if [ $((i % 97)) = 0 ]; then echo "c$i,gap.txt,undo_concat.txt,16000,,,"
    elif [ $((i % 50)) = 0 ]; then echo "c$i,trace.txt,undo_concat.txt,16000,concat_dec.raw,concat.raw,s16le"
    else echo "c$i,trace$((i % 10 == 0 ? 1 : i % 10)).txt,undo_concat.txt,16000,,,"
    fi
  done
} >conditions.csv
"$build/velmark-run" --quiet -j 4 --into "$tmp/out" conditions.csv >"$tmp/run.out" 2>/dev/null || true
head -n 1 "$tmp/run.out" | grep -q '^verdict failed (1000 conditions: 990 ok, 0 warnings, 0 errors, 10 failed)$' ||
  fail "the run: $(head -n 1 "$tmp/run.out")"
size="$(wc -c <"$tmp/out/index.html")"
echo "page of 1,000 conditions: $size bytes"
[ "$size" -lt 1500000 ] || fail "the page of 1,000 conditions has $size bytes"

cat >"$tmp/check.html" <<'HTML'
<!DOCTYPE html><html><body><pre id="out">pending</pre>
<iframe id="page" width="1200" height="800"></iframe>
<script>
var page = document.getElementById('page');
page.onload = function () {
  var doc = page.contentDocument, results = [];
  results.push('elements ' + doc.getElementsByTagName('*').length);
  var table = doc.getElementById('conditions');
  var header = Array.prototype.filter.call(table.tHead.rows[0].cells, function (th) {
    return th.textContent === 'delay p99 ms'; })[0];
  function keys() {
    return Array.prototype.map.call(table.tBodies[0].rows, function (row) {
      var t = row.cells[header.cellIndex].textContent; return t === '-' ? Infinity : +t; });
  }
  header.click();
  var up = keys();
  header.click();
  var down = keys().filter(isFinite);
  var sorted = up.every(function (k, i) { return i === 0 || up[i - 1] <= k; }) &&
    down.every(function (k, i) { return i === 0 || down[i - 1] >= k; });
  results.push('sort ' + (sorted && up.length === 20 && up[0] < down[0] ? 'ordered' : 'unordered ' + up.join(' ') + ' / ' + down.join(' ')));
  var svg = doc.getElementById('plot-cdfs');
  results.push('curves ' + svg.querySelectorAll('g.data path').length);
  var copy = svg.cloneNode(true);
  Array.prototype.slice.call(copy.children).forEach(function (c) {
    if (!(c.localName === 'g' && c.getAttribute('class') === 'data')) copy.removeChild(c); });
  var img = new Image();
  img.onload = function () {
    var canvas = document.createElement('canvas'); canvas.width = 900; canvas.height = 350;
    var ctx = canvas.getContext('2d'); ctx.drawImage(img, 0, 0);
    var data = ctx.getImageData(0, 0, 900, 350).data, drawn = 0;
    for (var i = 3; i < data.length; i += 4) if (data[i] > 0) ++drawn;
    results.push('drawn ' + drawn);
    var next = doc.getElementById('next'); for (var n = 0; n < 60; ++n) next.click();
    results.push('position ' + doc.getElementById('position').textContent);
    results.push('failed ' + doc.querySelectorAll('#findings li.message').length);
    document.getElementById('out').textContent = 'RES' + 'ULT ' + results.join(', ');
  };
  img.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(new XMLSerializer().serializeToString(copy));
};
page.src = 'out/index.html';
</script></body></html>
HTML

chrome --enable-logging=stderr --v=0 --window-size=1200,2400 --screenshot="$tmp/page.png" "file://$tmp/out/index.html" \
  >"$tmp/page.log" 2>&1 || fail "chromium failed: $(tail -n 5 "$tmp/page.log")"
[ "$(wc -c <"$tmp/page.png")" -gt 20000 ] || fail "no picture of the page"
if grep -E 'CONSOLE' "$tmp/page.log" | grep -F "index.html"; then fail "the page logged to the console"; fi
result="$(chrome --allow-file-access-from-files --virtual-time-budget=20000 --dump-dom "file://$tmp/check.html" \
  2>/dev/null | grep -o 'RESULT [^<]*' || true)"
echo "${result:-no result}"
grep -q 'sort ordered' <<<"$result" || fail "the table does not sort: $result"
grep -q 'curves 20,' <<<"$result" || fail "not one curve per row shown: $result"
drawn="$(sed -n 's/.*drawn \([0-9]*\).*/\1/p' <<<"$result")"
[ "${drawn:-0}" -gt 500 ] || fail "the CDFs have ${drawn:-no} drawn pixels"
elements="$(sed -n 's/.*elements \([0-9]*\).*/\1/p' <<<"$result")"
echo "elements of the page: $elements"
[ "${elements:-99999}" -lt 3000 ] || fail "the page has $elements elements"
grep -q 'position conditions 981 to 1000 of 1000' <<<"$result" || fail "paging: $result"
echo "the page renders, without console messages, sorts, draws its curves and stays small"
