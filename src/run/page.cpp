/*
 * Turns the entries of an experiment's conditions into three texts: a plain verdict listing, a
 * JSON summary and an HTML page that carries its own style, script and data. Each entry arrives
 * with its label, verdict, one-line result and ready-made JSON, and is joined here without being
 * judged again. overallVerdict supplies the verdict that opens both outputText and summaryJson,
 * and experimentPage takes outputText's first line as its headline, so the three agree when given
 * the same entries. The tables and curves are built in the browser, where the embedded script
 * parses the entries' JSON; that JSON's field names are therefore a contract between the entries
 * and the script.
 */
#include "page.hpp"

#include <algorithm>
#include <array>

#include "programs/text_escape.hpp"
#include "json/json.hpp"

namespace velmark::run {
namespace {

// The script that draws the page from its data: a page of rows at a time, so that
// the document stays small however many conditions there are.
constexpr const char* kScript = R"JS(
(function () {
  'use strict';
  var data = JSON.parse(document.getElementById('data').textContent);
  var rows = 20, first = 0, sortKey = null, ascending = true;
  var order = data.map(function (c, i) { return i; });
  var rank = {ok: 0, warnings: 1, errors: 2, failed: 3};
  // Each column: its field, its heading, and how its cells sort and show.
  var columns = [
    {k: 'label', h: 'condition'}, {k: 'verdict', h: 'verdict', key: function (c) { return rank[c.verdict]; }},
    {k: 'why', h: 'why', text: true}, {k: 'notes', h: 'notes'},
    {k: 'frames', h: 'frames'}, {k: 'concealed_percent', h: 'concealed %', limit: 'concealed_percent'},
    {k: 'drops', h: 'drops'}, {k: 'stretch', h: 'stretch'}, {k: 'delay_p50_ms', h: 'delay p50 ms'},
    {k: 'delay_p95_ms', h: 'delay p95 ms'}, {k: 'delay_p99_ms', h: 'delay p99 ms', limit: 'delay_p99_ms'},
    {k: 'largest_length_change_ms', h: 'largest length change ms', limit: 'length_change_ms',
     key: function (c) { var v = c.largest_length_change_ms; return v === null || v === undefined ? null : Math.abs(v); }},
    {k: 'items_ok', h: 'items ok'}, {k: 'items_flagged', h: 'items flagged'},
    {k: 'decoded_offset_ms', h: 'decoded offset ms'}, {k: 'results', h: 'results', links: true},
    // The jitter buffer's own figures last: what tells a bad condition stays on the
    // first screen, these scroll into view.
    {k: 'delay_mean_ms', h: 'delay mean ms'}, {k: 'delay_max_ms', h: 'delay max ms'},
    {k: 'accelerated', h: 'accelerated'}, {k: 'removed_ms', h: 'removed ms'}, {k: 'stretched', h: 'stretched'},
    {k: 'added_ms', h: 'added ms'}, {k: 'expand_percent', h: 'expand %'},
    {k: 'clock_drift_ppm', h: 'clock drift ppm',
     key: function (c) { var v = c.clock_drift_ppm; return v === null || v === undefined ? null : Math.abs(v); }},
    {k: 'clock_drift_uncertainty_ppm', h: 'drift +- ppm'},
    {k: 'jitter_ms', h: 'RFC 3550 jitter ms'}, {k: 'jitter_max_ms', h: 'jitter max ms'}];
  // Twenty colours, then four dash patterns: the twenty curves of a page differ in
  // colour, and neighbours (often alike) also in dash.
  var colours = ['#1f77b4', '#d62728', '#2ca02c', '#ff7f0e', '#9467bd', '#8c564b', '#e377c2', '#7f7f7f', '#bcbd22',
    '#17becf', '#000075', '#800000', '#3cb44b', '#f032e6', '#9a6324', '#4363d8', '#808000', '#008080', '#e6194b', '#911eb4'];
  var dashes = ['', '7 4', '2 3', '10 3 2 3'];
  var svgNs = 'http://www.w3.org/2000/svg';
  function el(name, attributes, text) {
    var e = document.createElement(name);
    Object.keys(attributes || {}).forEach(function (k) { e.setAttribute(k, attributes[k]); });
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function svg(name, attributes, text) {
    var e = document.createElementNS(svgNs, name);
    Object.keys(attributes).forEach(function (k) { e.setAttribute(k, attributes[k]); });
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function clear(e) { while (e.firstChild) e.removeChild(e.firstChild); return e; }
  function none(v) { return v === null || v === undefined; }
  function shown(v) { return none(v) ? '-' : typeof v === 'number' ? +v.toFixed(3) + '' : v; }
  // A figure's shade: none at 0, half at its limit, full at twice the limit.
  function shade(v, limit) {
    if (none(v) || !(limit > 0) || v === 0) return '';
    var a = Math.min(1, Math.abs(v) / (2 * limit));
    return 'background:rgba(214,39,40,' + (0.05 + 0.55 * a).toFixed(2) + ')';
  }
  function limitOf(c, name) { return c.limits ? c.limits[name] : undefined; }
  function keyOf(c, col) { return col.key ? col.key(c) : c[col.k]; }
  function compare(a, b) {
    var col = columns.filter(function (x) { return x.k === sortKey; })[0];
    var x = keyOf(data[a], col), y = keyOf(data[b], col);
    if (none(x) && none(y)) return a - b;
    if (none(x)) return 1;
    if (none(y)) return -1;
    var d = x < y ? -1 : x > y ? 1 : 0;
    return (ascending ? d : -d) || a - b;
  }
  function folder(c) { return encodeURIComponent(c.label) + '/'; }
  function detailLink(c, text) { return el('a', {href: '#condition=' + encodeURIComponent(c.label)}, text); }
  function visible() { return order.slice(first, first + rows).map(function (i) { return data[i]; }); }
  function findingText(f) { return f.id + (f.item ? ' (item ' + f.item + ')' : '') + ': ' + f.message; }

  // Items matched by their OUT names when every condition has the same ones, else by position.
  var names = data.length ? data[0].items.map(function (it) { return it.out; }) : [];
  var byName = data.every(function (c) {
    var own = c.items.map(function (it) { return it.out; });
    return own.length === names.length && own.slice().sort().join('\n') === names.slice().sort().join('\n') &&
      new Set(own).size === own.length;
  });
  var itemRows = byName ? names : [];
  if (!byName) {
    var most = Math.max.apply(null, [0].concat(data.map(function (c) { return c.items.length; })));
    for (var k = 0; k < most; ++k) itemRows.push('item ' + (k + 1));
  }
  function itemOf(c, r) {
    if (!byName) return c.items[r];
    for (var k = 0; k < c.items.length; ++k) if (c.items[k].out === itemRows[r]) return c.items[k];
    return undefined;
  }

  function drawTable() {
    var table = document.getElementById('conditions');
    Array.prototype.forEach.call(table.tHead.rows[0].cells, function (th, i) {
      th.className = columns[i] && columns[i].k === sortKey ? (ascending ? 'up' : 'down') : '';
    });
    var body = el('tbody');
    visible().forEach(function (c) {
      var tr = el('tr', {'class': c.verdict});
      columns.forEach(function (col) {
        var td = el('td'), v = c[col.k];
        if (col.links) {
          if (c.report_html) {
            td.appendChild(el('a', {href: folder(c) + 'report.html', title: "velmark-report's page of the trace: the check's verdict alone"}, 'report'));
          }
          if (c.cut_json) {
            td.appendChild(document.createTextNode(' '));
            td.appendChild(el('a', {href: folder(c) + 'cut.json', title: "velmark-cut's results"}, 'cut'));
          }
        } else if (col.k === 'label') {
          td.appendChild(detailLink(c, c.label)); td.title = c.label;
        } else if (col.k === 'notes') {
          td.textContent = v ? v + ' ' + c.worst_note.split(':')[0] : '0';
          if (c.worst_note) td.title = 'the worst: ' + c.worst_note;
        } else {
          td.textContent = col.text && none(v) ? '' : shown(v);
          if (col.text && v) td.title = v;
          if (col.limit) td.setAttribute('style', shade(v, limitOf(c, col.limit)));
        }
        if (col.text || col.k === 'notes') td.className = 'words';
        tr.appendChild(td);
      });
      body.appendChild(tr);
    });
    table.replaceChild(body, table.tBodies[0]);
    document.getElementById('position').textContent = data.length === 0 ? 'no conditions' :
      'conditions ' + (first + 1) + ' to ' + Math.min(first + rows, data.length) + ' of ' + data.length;
  }

  // A step of 1, 2 or 5 times a power of ten that gives about `count` ticks over `span`.
  function tickStep(span, count) {
    var raw = span / count, power = Math.pow(10, Math.floor(Math.log10(raw)));
    return [1, 2, 5, 10].map(function (f) { return f * power; }).filter(function (s) { return s >= raw; })[0];
  }

  function drawCdfs() {
    var plot = clear(document.getElementById('plot-cdfs'));
    var shownConditions = visible().filter(function (c) { return c.delay_cdf_ms; });
    var low = Infinity, high = -Infinity;
    shownConditions.forEach(function (c) {
      low = Math.min(low, c.delay_cdf_ms[0]); high = Math.max(high, c.delay_cdf_ms[c.delay_cdf_ms.length - 1]);
    });
    if (!isFinite(low)) { low = 0; high = 1; }
    if (!(high > low)) { low -= 1; high += 1; }
    // Delays that span more than a factor of 20 are told apart on a logarithmic axis.
    var choice = document.getElementById('log-delay');
    choice.disabled = !(low > 0);
    if (choice.dataset.set !== '1') choice.checked = low > 0 && high / low > 20;
    var log = choice.checked && low > 0;
    var left = 70, top = 15, width = 880, height = 320;
    function x(ms) {
      return left + (log ? Math.log(ms / low) / Math.log(high / low) : (ms - low) / (high - low)) * width;
    }
    function y(p) { return top + (1 - p) * height; }
    var axes = svg('g', {'class': 'axes'});
    var ticks = [], step = tickStep(high - low, 10), decimals = Math.max(0, -Math.floor(Math.log10(step)));
    if (log) {
      for (var power = Math.floor(Math.log10(low)); Math.pow(10, power) <= high; ++power) {
        [1, 2, 5].forEach(function (f) {
          var v = f * Math.pow(10, power);
          if (v >= low && v <= high) ticks.push([v, +v.toPrecision(1) + '']);
        });
      }
    } else {
      for (var t = Math.ceil(low / step) * step; t <= high + step * 1e-9; t += step) {
        ticks.push([t, (Math.abs(t) < step / 2 ? 0 : t).toFixed(decimals)]);
      }
    }
    ticks.forEach(function (tick) {
      axes.appendChild(svg('path', {d: 'M' + x(tick[0]).toFixed(1) + ' ' + top + ' V' + (top + height + 4), 'class': 'grid'}));
      axes.appendChild(svg('text', {x: x(tick[0]).toFixed(1), y: top + height + 17, 'text-anchor': 'middle'}, tick[1]));
    });
    for (var p = 0; p <= 10; ++p) {
      axes.appendChild(svg('path', {d: 'M' + (left - 4) + ' ' + y(p / 10).toFixed(1) + ' H' + (left + width), 'class': 'grid'}));
      axes.appendChild(svg('text', {x: left - 7, y: (y(p / 10) + 4).toFixed(1), 'text-anchor': 'end'}, 10 * p + ''));
    }
    axes.appendChild(svg('rect', {x: left, y: top, width: width, height: height, fill: 'none', stroke: '#666'}));
    axes.appendChild(svg('text', {x: left + width / 2, y: top + height + 36, 'text-anchor': 'middle'},
                         'jitter-buffer delay (ms' + (log ? ', logarithmic' : '') + ')'));
    axes.appendChild(svg('text', {x: 16, y: top + height / 2, 'text-anchor': 'middle',
                                  transform: 'rotate(-90 16 ' + (top + height / 2) + ')'}, 'share of frames with at most this delay (%)'));
    var group = svg('g', {'class': 'data'}), legend = svg('g', {'class': 'legend'});
    var drawn = {};
    shownConditions.forEach(function (c, n) {
      var q = c.delay_cdf_ms, d = 'M' + x(q[0]).toFixed(1) + ' ' + y(0).toFixed(1);
      for (var k = 1; k < q.length; ++k) d += ' L' + x(q[k]).toFixed(1) + ' ' + y(k / (q.length - 1)).toFixed(1);
      var style = {stroke: colours[n % colours.length], 'stroke-width': '1.5', fill: 'none', 'class': 'curve'};
      if (dashes[n % dashes.length]) style['stroke-dasharray'] = dashes[n % dashes.length];
      var path = svg('path', Object.assign({d: d}, style));
      path.appendChild(svg('title', {}, c.label));
      group.appendChild(path);
      // The legend: a stroke of the curve's own pattern, its label, and which curve
      // it lies on when it is the same as an earlier one.
      var same = drawn[q.join(' ')];
      drawn[q.join(' ')] = drawn[q.join(' ')] || c.label;
      var row = svg('g', {'class': 'entry', transform: 'translate(' + (left + width + 20) + ' ' + (top + 8 + 16 * n) + ')'});
      row.appendChild(svg('path', Object.assign({d: 'M0 0 H28'}, style, {'class': 'key'})));
      var label = c.label.length > 28 ? c.label.slice(0, 27) + '\u2026' : c.label;
      row.appendChild(svg('text', {x: 34, y: 4}, label + (same ? ' (same as ' + same + ')' : '')));
      row.appendChild(svg('title', {}, c.label));
      legend.appendChild(row);
      // Pointing at a curve or its legend entry brings it forward.
      [path, row].forEach(function (e) {
        e.addEventListener('mouseenter', function () {
          plot.classList.add('hot'); path.classList.add('on'); row.classList.add('on');
          group.appendChild(path);
        });
        e.addEventListener('mouseleave', function () {
          plot.classList.remove('hot'); path.classList.remove('on'); row.classList.remove('on');
        });
      });
    });
    plot.appendChild(axes); plot.appendChild(group); plot.appendChild(legend);
  }

  function drawItems() {
    var table = clear(document.getElementById('item-results'));
    var conditions = visible();
    var head = el('tr');
    head.appendChild(el('th', {}, byName ? 'item' : 'item (by position)'));
    conditions.forEach(function (c) {
      var th = el('th', {'class': 'turned', title: c.label}); th.appendChild(el('span', {}, c.label)); head.appendChild(th);
    });
    var thead = el('thead'); thead.appendChild(head);
    var body = el('tbody');
    itemRows.forEach(function (name, r) {
      var tr = el('tr');
      tr.appendChild(el('td', {}, name));
      conditions.forEach(function (c) {
        var it = itemOf(c, r), td = el('td');
        if (it !== undefined) {
          var bad = it.cut && it.cut !== 'ok' && it.cut !== 'unverifiable';
          td.textContent = shown(it.length_change_ms) + (bad ? ' \u2717' : '');
          td.title = c.label + ', ' + it.out + ': ' + (none(it.length_change_ms) ? 'not mapped' : shown(it.length_change_ms) + ' ms') +
            (it.cut ? ', cut ' + it.cut : '') + (it.flagged ? ', flagged' : '');
          td.setAttribute('style', shade(it.length_change_ms, limitOf(c, 'length_change_ms')));
          if (it.flagged) td.className = 'flagged';
        }
        tr.appendChild(td);
      });
      body.appendChild(tr);
    });
    table.appendChild(thead); table.appendChild(body);
  }

  function findingItem(c, kind, text) {
    var li = el('li', {'class': kind});
    if (c) { li.appendChild(detailLink(c, c.label)); li.appendChild(document.createTextNode(' ')); }
    li.appendChild(el('b', {}, kind)); li.appendChild(document.createTextNode(' ' + text));
    return li;
  }

  function drawFindings() {
    var list = clear(document.getElementById('findings'));
    visible().forEach(function (c) {
      c.messages.forEach(function (m) { list.appendChild(findingItem(c, 'message', m)); });
      c.findings.forEach(function (f) { list.appendChild(findingItem(c, f.severity, findingText(f))); });
    });
    if (!list.firstChild) list.appendChild(el('li', {}, 'no findings or messages in these conditions'));
  }

  // The condition that the address names (#condition=LABEL): its verdict and why,
  // its check's findings beside its cut's and verification's, and its messages.
  function drawDetail() {
    var box = clear(document.getElementById('detail'));
    var wanted = location.hash.indexOf('#condition=') === 0 ? decodeURIComponent(location.hash.slice(11)) : null;
    var c = data.filter(function (d) { return d.label === wanted; })[0];
    box.hidden = !c;
    if (!c) return;
    box.appendChild(el('h2', {}, 'Condition ' + c.label));
    var verdict = el('div', {'class': 'verdict-' + c.verdict});
    var head = el('p'); head.appendChild(el('b', {}, c.verdict)); head.appendChild(document.createTextNode(': ' + c.line));
    verdict.appendChild(head);
    if (c.why) verdict.appendChild(el('p', {}, 'why: ' + c.why));
    box.appendChild(verdict);
    function part(title, findings, empty, links) {
      box.appendChild(el('h3', {}, title));
      var ul = el('ul');
      findings.forEach(function (f) { ul.appendChild(findingItem(null, f.severity, findingText(f))); });
      if (!findings.length) ul.appendChild(el('li', {}, empty));
      box.appendChild(ul);
      if (links.length) {
        var p = el('p');
        links.forEach(function (l, i) { if (i) p.appendChild(document.createTextNode(' \u00b7 ')); p.appendChild(el('a', {href: folder(c) + l[0]}, l[1])); });
        box.appendChild(p);
      }
    }
    var check = c.findings.filter(function (f) { return f.from === 'check'; });
    var cut = c.findings.filter(function (f) { return f.from === 'cut'; });
    part('The check of the trace and the items (velmark-report): ' + (c.check || 'not done'), check,
         c.check ? 'no findings' : 'no check: the trace could not be read',
         c.report_html ? [['report.html', "velmark-report's page of the trace (the check's verdict alone)"], ['report.json', 'report.json']] : []);
    var statuses = {};
    c.items.forEach(function (it) { if (it.cut) statuses[it.cut] = (statuses[it.cut] || 0) + 1; });
    var counted = Object.keys(statuses).map(function (s) { return statuses[s] + ' ' + s; }).join(', ');
    part('The cut and its verification (velmark-cut)' + (counted ? ': items ' + counted : ''), cut,
         c.cut_json ? 'no findings' + (none(c.decoded_offset_ms) ? '' : '; the decoded file lags the trace by ' + shown(c.decoded_offset_ms) + ' ms')
                    : 'no cut (' + c.line + ')',
         c.cut_json ? [['cut.json', 'cut.json'], ['items/', 'the cut items']] : []);
    if (c.messages.length) {
      box.appendChild(el('h3', {}, 'Messages'));
      box.appendChild(el('pre', {}, c.messages.join('\n')));
    }
  }

  function draw() { drawTable(); drawCdfs(); drawItems(); drawFindings(); }

  var headRow = document.getElementById('conditions').tHead.rows[0];
  columns.forEach(function (col) {
    var th = el('th', {}, col.h);
    if (col.links) {
      headRow.appendChild(th);
      return;
    }
    th.addEventListener('click', function () {
      ascending = sortKey === col.k ? !ascending : true;
      sortKey = col.k;
      order.sort(compare);
      first = 0;
      draw();
    });
    headRow.appendChild(th);
  });
  document.getElementById('previous').addEventListener('click', function () { first = Math.max(0, first - rows); draw(); });
  document.getElementById('next').addEventListener('click', function () {
    if (first + rows < data.length) first += rows; draw(); });
  document.getElementById('log-delay').addEventListener('change', function () {
    this.dataset.set = '1'; drawCdfs(); });
  window.addEventListener('hashchange', function () {
    drawDetail();
    if (!document.getElementById('detail').hidden) document.getElementById('detail').scrollIntoView();
  });
  draw();
  drawDetail();
})();
)JS";

// The rules hang on names and positions that the script sets: rows take the verdict as their
// class, list items the severity or "message", and headings "up" or "down". The nth-child rules
// count columns: 2 is the verdict, and 1 to 4 are condition, verdict, why and notes, so moving a
// column in the script means changing them too. "#detail div" sets only the width and style of the
// border, because an id outranks a class and a border shorthand there would wipe out the verdict's
// colour. A display rule on #detail would likewise defeat its hidden attribute.
constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:1.5em;color:#222;font-size:14px}table{border-collapse:collapse;margin:.5em 0;font-size:13px}"
    "th,td{border:1px solid #ccc;padding:2px 4px;text-align:right;white-space:nowrap}"
    "td:first-child,th:first-child{text-align:left}th{background:#f0f0f0;white-space:normal;vertical-align:bottom}"
    ".wide{overflow-x:auto}#conditions th{cursor:pointer;max-width:6em}th.up::after{content:' \\25B2'}th.down::after{content:' \\25BC'}"
    "#conditions td:first-child{max-width:11em;overflow:hidden;text-overflow:ellipsis}"
    "#conditions td.words{max-width:14em;overflow:hidden;text-overflow:ellipsis}"
    "#conditions th:nth-child(-n+4),#conditions td:nth-child(-n+4){text-align:left}"
    "tr.errors td:nth-child(2),tr.failed td:nth-child(2),li.error b,li.message b{color:#b00;font-weight:bold}"
    "tr.warnings td:nth-child(2),li.warning b{color:#a60}li.note b{color:#555}td.flagged{outline:2px solid #b00;outline-offset:-2px}"
    "th.turned{padding:4px 2px;text-align:left}th.turned span{writing-mode:vertical-rl;transform:rotate(180deg);"
    "display:inline-block;max-height:9em;overflow:hidden;text-overflow:ellipsis}"
    "#detail{border:1px solid #bbb;padding:0 1em;margin:1em 0}#detail div{border-width:2px;border-style:solid;padding:0 .8em}"
    ".verdict-ok{border-color:#6a6;background:#f0fff0}.verdict-warnings{border-color:#c90;background:#fffbe8}"
    ".verdict-errors,.verdict-failed{border-color:#c33;background:#fff0f0}pre{background:#f6f6f6;padding:6px;overflow-x:auto}"
    "svg text{font-size:12px;font-family:sans-serif;fill:#333}svg .grid{stroke:#e4e4e4;fill:none}"
    "#plot-cdfs.hot path.curve{opacity:.15}#plot-cdfs.hot path.curve.on{opacity:1;stroke-width:3}"
    "#plot-cdfs g.entry{cursor:default}#plot-cdfs g.entry.on text{font-weight:bold}";

}  // namespace

// The worst verdict wins, by the numeric order of the enum: ok 0, warnings 1, errors 2, failed 3.
// Entries of ok, errors and warnings give errors, wherever they stand in the list. The counters in
// outputText and the rank table of the page's script rest on the same order, so adding or moving a
// verdict means changing all of them together.
Verdict overallVerdict(const std::vector<Entry>& entries) {
  // Ok is the lowest value, so it never hides another verdict. It is also the answer for an empty
  // list: no conditions counts as ok.
  Verdict worst = Verdict::Ok;
  // std::max compares the enum's underlying values, so no table of severities is needed, and an
  // equal verdict changes nothing.
  for (const Entry& e : entries) worst = std::max(worst, e.verdict);
  return worst;
}

// The text listing: one line with the overall verdict and the counts, then one aligned row per
// entry. experimentPage cuts this text at its first newline to get its headline, so the verdict
// line has to stay first and must not contain a line break itself.
std::string outputText(const std::vector<Entry>& entries) {
  // One counter per verdict, indexed by the enum's value. The braces set them to zero, which the
  // increments below need. A fifth verdict would index past the end unless the size grows with it.
  std::array<std::size_t, 4> counts{};
  std::size_t labelWidth = 0;
  // A first pass over the entries, before any text is written: the counts go into the opening
  // line, and the width of the longest label must be known before the first row can be padded.
  for (const Entry& e : entries) {
    // The cast is needed because a scoped enum does not convert to an index by itself. The index
    // chosen here must match the order in which the counts are printed below.
    ++counts[static_cast<std::size_t>(e.verdict)];
    // The width is in bytes, since that is what size() counts; a label with accented letters in
    // UTF-8 counts more than it shows. With no entries it stays 0 and is not used.
    labelWidth = std::max(labelWidth, e.label.size());
  }
  // Three entries, two of them ok and one with errors, give "(3 conditions: 2 ok, 0 warnings, 1
  // errors, 0 failed)" after the verdict's name. Only the word "condition" has a singular, used
  // for exactly one entry; an empty list reads "0 conditions". All four counts are printed even
  // when zero, so the line keeps one shape. Starting from a std::string makes the additions that
  // follow join text instead of adding pointers.
  std::string out = std::string("verdict ") + verdictName(overallVerdict(entries)) + " (" +
                    std::to_string(entries.size()) + (entries.size() == 1 ? " condition: " : " conditions: ") +
                    std::to_string(counts[0]) + " ok, " + std::to_string(counts[1]) + " warnings, " +
                    std::to_string(counts[2]) + " errors, " + std::to_string(counts[3]) + " failed)\n";
  // Rows follow the order of the entries as given; nothing is sorted by verdict or label here, so
  // the caller decides the order.
  for (const Entry& e : entries) {
    // Held as a string because the padding below needs its length.
    const std::string verdict = verdictName(e.verdict);
    // Two columns are padded with spaces. With a longest label of 12 bytes, a label of 5 gets 12 -
    // 5 + 2 = 9 spaces and the longest gets 2; the subtraction cannot go below zero because
    // labelWidth is the maximum over these same entries. The verdict fills a column of 10, so a
    // name of 8 letters gets 2 spaces and one of 2 letters gets 8. The sizes are unsigned: a
    // verdict name longer than 10 would wrap to a huge count and make the string constructor
    // throw, so widen the column along with any longer name.
    out += e.label + std::string(labelWidth - e.label.size() + 2, ' ') + verdict +
           std::string(10 - verdict.size(), ' ') + e.line + "\n";
  }
  // Each row ends with its own newline, the last one included, so more text can be appended
  // directly. With no entries the result is the verdict line alone.
  return out;
}

// One JSON object holding the overall verdict and the entries' own JSON, in the order given. The
// pieces are joined as text with no JSON writer checking them, so each entry's json has to be a
// complete, valid value already; one malformed entry makes the whole summary unreadable to a
// parser.
std::string summaryJson(const std::vector<Entry>& entries) {
  // The verdict's name goes between the quotes without escaping, so it may hold no quote or
  // backslash.
  std::string out = std::string("{\"verdict\": \"") + verdictName(overallVerdict(entries)) + "\", \"conditions\": [";
  // The separator comes before each entry instead of after it, which leaves no trailing comma;
  // JSON does not allow one. The first entry gets a line break and two spaces, the later ones a
  // comma in front of the same.
  for (std::size_t i = 0; i < entries.size(); ++i) out += (i == 0 ? "\n  " : ",\n  ") + entries[i].json;
  // An empty list closes on the same line, giving "conditions": [], while a filled one puts the
  // bracket on a line of its own. Both are valid JSON, and both end with a newline.
  return out + (entries.empty() ? "]}\n" : "\n]}\n");
}

// Assembles the page as one string. Three kinds of text go in, each treated by where it lands: the
// title and the headline are escaped as markup, the entries' JSON goes through jsonInScript
// because browsers do not decode character references inside a script element, and the style and
// script constants go in as they are. A constant must therefore never contain its own element's
// closing tag, not even in a comment or string of the script.
std::string experimentPage(const std::vector<Entry>& entries, const std::string& title) {
  // The data sits in a script element: no "<" in it may close that element early.
  std::string data = "[";
  // The script uses these objects without checking them much: it calls array methods on items,
  // messages and findings of each entry, so a failed condition needs them too, if only as empty
  // arrays. Labels should differ, because the detail section shows the first entry whose label
  // matches the address.
  for (std::size_t i = 0; i < entries.size(); ++i) data += (i == 0 ? "\n" : ",\n") + entries[i].json;
  // With no entries this leaves an opening and a closing bracket with a line break between, still
  // a valid empty array; the script then shows "no conditions" and draws empty axes.
  data += "\n]";
  // Escaped once and used twice, in the title element and in the heading.
  const std::string name = programs::markupEscape(title);
  // The ids here are the ones the script looks up, and the conditions table needs its empty head
  // row and body because the script fills the one and replaces the other. The data element comes
  // before the code, and both come last, so everything exists when the script runs. The drawing's
  // size follows the script's numbers: the legend starts at x = 70 + 880 + 20 = 970 of 1300, and
  // its twentieth entry at y = 15 + 8 + 16 * 19 = 327 of 390. The cross mark is encoded by the
  // compiler and has to come out as UTF-8, the declared charset.
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>velmark-run: " + name +
         "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<h1>velmark-run: " + name + "</h1>\n<p id=\"verdict\">" +
         programs::markupEscape(outputText(entries).substr(0, outputText(entries).find('\n'))) +
         "</p>\n<noscript><p>The tables and pictures of this page are drawn by its script; summary.json holds "
         "the same figures.</p></noscript>\n"
         "<h2>Conditions</h2>\n<p><button id=\"previous\" type=\"button\">previous</button> <span id=\"position\">"
         "</span> <button id=\"next\" type=\"button\">next</button> (click a heading to sort)</p>\n"
         "<div class=\"wide\"><table id=\"conditions\"><thead><tr></tr></thead><tbody></tbody></table></div>\n"
         "<p>Shaded: concealed %, delay p99 and length changes, by how far they go (half at the limit the check "
         "judged by, full at twice it). A condition's name shows its findings below the table.</p>\n"
         "<section id=\"detail\" hidden></section>\n"
         "<h2>Delay CDFs of these conditions</h2>\n<p><label><input id=\"log-delay\" type=\"checkbox\"> logarithmic "
         "delay axis</label> (point at a curve or a name to bring it forward)</p>\n"
         "<svg id=\"plot-cdfs\" xmlns=\"http://www.w3.org/2000/svg\" width=\"1300\" height=\"390\"></svg>\n"
         "<h2>Items: length change in ms and verification</h2>\n"
         "<p>Each item's length change (ms) per condition; \u2717: its cut is not ok (its status on hover); outlined: "
         "flagged.</p>\n<table id=\"item-results\"></table>\n"
         "<h2>Findings and messages of these conditions</h2>\n<ul id=\"findings\"></ul>\n"
         "<script id=\"data\" type=\"application/json\">" +
         jsonInScript(data) + "</script>\n<script>" + kScript + "</script>\n</body>\n</html>\n";
}

}  // namespace velmark::run
