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
  var columns = [
    ['label', 'condition'], ['verdict', 'verdict'], ['frames', 'frames'], ['concealed_percent', 'concealed %'],
    ['drops', 'drops'], ['stretch', 'stretch'], ['delay_p50_ms', 'delay p50 ms'], ['delay_p95_ms', 'delay p95 ms'],
    ['delay_p99_ms', 'delay p99 ms'], ['items_ok', 'items ok'], ['items_flagged', 'items flagged'],
    ['decoded_offset_ms', 'decoded offset ms']];
  var colours = ['#1f77b4', '#d62728', '#2ca02c', '#ff7f0e', '#9467bd', '#8c564b', '#e377c2', '#7f7f7f', '#bcbd22', '#17becf'];
  var svgNs = 'http://www.w3.org/2000/svg';
  function el(name, attributes, text) {
    var e = document.createElement(name);
    Object.keys(attributes || {}).forEach(function (k) { e.setAttribute(k, attributes[k]); });
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function svg(name, attributes) {
    var e = document.createElementNS(svgNs, name);
    Object.keys(attributes).forEach(function (k) { e.setAttribute(k, attributes[k]); });
    return e;
  }
  function shown(v) { return v === null || v === undefined ? '-' : typeof v === 'number' ? +v.toFixed(3) + '' : v; }
  function key(c, k) { var v = c[k]; return k === 'verdict' ? rank[v] : v; }
  function compare(a, b) {
    var x = key(data[a], sortKey), y = key(data[b], sortKey);
    if (x === null && y === null) return a - b;
    if (x === null) return 1;
    if (y === null) return -1;
    var d = x < y ? -1 : x > y ? 1 : 0;
    return (ascending ? d : -d) || a - b;
  }
  function link(c, text) {
    return c.report_html ? el('a', {href: encodeURI(c.label) + '/report.html'}, text) : document.createTextNode(text);
  }
  function visible() { return order.slice(first, first + rows).map(function (i) { return data[i]; }); }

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
    var head = table.tHead.rows[0];
    Array.prototype.forEach.call(head.cells, function (th, i) {
      th.className = columns[i] && columns[i][0] === sortKey ? (ascending ? 'up' : 'down') : '';
    });
    var body = el('tbody');
    visible().forEach(function (c) {
      var tr = el('tr', {'class': c.verdict});
      columns.forEach(function (col, i) {
        var td = el('td');
        if (i === 0) td.appendChild(link(c, c.label)); else td.textContent = shown(c[col[0]]);
        tr.appendChild(td);
      });
      var links = el('td');
      if (c.cut_json) links.appendChild(el('a', {href: encodeURI(c.label) + '/cut.json'}, 'cut'));
      tr.appendChild(links);
      body.appendChild(tr);
    });
    table.replaceChild(body, table.tBodies[0]);
    document.getElementById('position').textContent = data.length === 0 ? 'no conditions' :
      'conditions ' + (first + 1) + ' to ' + Math.min(first + rows, data.length) + ' of ' + data.length;
  }

  function drawCdfs() {
    var plot = document.getElementById('plot-cdfs');
    var group = svg('g', {'class': 'data'});
    var legend = svg('g', {});
    var shownConditions = visible().filter(function (c) { return c.delay_cdf_ms; });
    var low = Infinity, high = -Infinity;
    shownConditions.forEach(function (c) {
      low = Math.min(low, c.delay_cdf_ms[0]); high = Math.max(high, c.delay_cdf_ms[c.delay_cdf_ms.length - 1]);
    });
    if (!(high > low)) { high = low + 1; }
    var left = 60, top = 20, width = 600, height = 300;
    function x(ms) { return left + (ms - low) / (high - low) * width; }
    function y(p) { return top + (1 - p) * height; }
    shownConditions.forEach(function (c, n) {
      var q = c.delay_cdf_ms, d = 'M' + x(q[0]).toFixed(1) + ' ' + y(0).toFixed(1);
      for (var k = 1; k < q.length; ++k) d += ' L' + x(q[k]).toFixed(1) + ' ' + y(k / (q.length - 1)).toFixed(1);
      var path = svg('path', {d: d, stroke: colours[n % colours.length], 'stroke-width': '1.5', fill: 'none'});
      var title = svg('title', {}); title.textContent = c.label; path.appendChild(title);
      group.appendChild(path);
      var entry = svg('text', {x: left + width + 20, y: top + 12 + 14 * n, fill: colours[n % colours.length]});
      entry.textContent = c.label; legend.appendChild(entry);
    });
    var axes = svg('g', {'class': 'axes'});
    axes.appendChild(svg('path', {d: 'M' + left + ' ' + top + ' V' + (top + height) + ' H' + (left + width), stroke: '#444', fill: 'none'}));
    [[low, 'start'], [high, 'end']].forEach(function (t) {
      var label = svg('text', {x: x(t[0]), y: top + height + 16, 'text-anchor': t[1]});
      label.textContent = +t[0].toFixed(1) + ' ms'; axes.appendChild(label);
    });
    var caption = svg('text', {x: left - 8, y: top + 4, 'text-anchor': 'end'}); caption.textContent = '1';
    axes.appendChild(caption);
    while (plot.firstChild) plot.removeChild(plot.firstChild);
    plot.appendChild(axes); plot.appendChild(group); plot.appendChild(legend);
  }

  function drawItems() {
    var table = document.getElementById('item-results');
    var conditions = visible();
    var head = el('tr');
    head.appendChild(el('th', {}, byName ? 'item' : 'item (by position)'));
    conditions.forEach(function (c) { head.appendChild(el('th', {}, c.label)); });
    var thead = el('thead'); thead.appendChild(head);
    var body = el('tbody');
    itemRows.forEach(function (name, r) {
      var tr = el('tr');
      tr.appendChild(el('td', {}, name));
      conditions.forEach(function (c) {
        var it = itemOf(c, r);
        var text = it === undefined ? '' : shown(it.length_change_ms) + ' ms' + (it.cut ? ' ' + it.cut : '');
        tr.appendChild(el('td', it && it.flagged ? {'class': 'flagged'} : {}, text));
      });
      body.appendChild(tr);
    });
    while (table.firstChild) table.removeChild(table.firstChild);
    table.appendChild(thead); table.appendChild(body);
  }

  function drawFindings() {
    var list = document.getElementById('findings');
    while (list.firstChild) list.removeChild(list.firstChild);
    visible().forEach(function (c) {
      var lines = c.messages.map(function (m) { return ['message', m]; });
      c.findings.forEach(function (f) {
        if (f.severity !== 'note') lines.push([f.severity, f.id + (f.item ? ' (item ' + f.item + ')' : '') + ': ' + f.message]);
      });
      lines.forEach(function (l) {
        var li = el('li', {'class': l[0]});
        li.appendChild(link(c, c.label)); li.appendChild(document.createTextNode(' ' + l[0] + ' ' + l[1]));
        list.appendChild(li);
      });
    });
    if (!list.firstChild) list.appendChild(el('li', {}, 'no errors, warnings or messages in these conditions'));
  }

  function draw() { drawTable(); drawCdfs(); drawItems(); drawFindings(); }

  var headRow = document.getElementById('conditions').tHead.rows[0];
  columns.forEach(function (col) {
    var th = el('th', {}, col[1]);
    th.addEventListener('click', function () {
      ascending = sortKey === col[0] ? !ascending : true;
      sortKey = col[0];
      order.sort(compare);
      first = 0;
      draw();
    });
    headRow.appendChild(th);
  });
  headRow.appendChild(el('th', {}, 'results'));
  document.getElementById('previous').addEventListener('click', function () { first = Math.max(0, first - rows); draw(); });
  document.getElementById('next').addEventListener('click', function () {
    if (first + rows < data.length) first += rows; draw(); });
  draw();
})();
)JS";

constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:1.5em;color:#222}table{border-collapse:collapse;margin:.5em 0}"
    "th,td{border:1px solid #ccc;padding:2px 6px;text-align:right}td:first-child,th:first-child{text-align:left}"
    "#conditions th{cursor:pointer;background:#f0f0f0}th.up::after{content:' \\25B2'}th.down::after{content:' \\25BC'}"
    "tr.errors td:nth-child(2),tr.failed td:nth-child(2),li.error,li.message{color:#b00}"
    "tr.warnings td:nth-child(2),li.warning{color:#a60}td.flagged{background:#fdd}"
    "svg text{font-size:12px;font-family:sans-serif}";

}  // namespace

Verdict overallVerdict(const std::vector<Entry>& entries) {
  Verdict worst = Verdict::Ok;
  for (const Entry& e : entries) worst = std::max(worst, e.verdict);
  return worst;
}

std::string outputText(const std::vector<Entry>& entries) {
  std::array<std::size_t, 4> counts{};
  std::size_t labelWidth = 0;
  for (const Entry& e : entries) {
    ++counts[static_cast<std::size_t>(e.verdict)];
    labelWidth = std::max(labelWidth, e.label.size());
  }
  std::string out = std::string("verdict ") + verdictName(overallVerdict(entries)) + " (" +
                    std::to_string(entries.size()) + (entries.size() == 1 ? " condition: " : " conditions: ") +
                    std::to_string(counts[0]) + " ok, " + std::to_string(counts[1]) + " warnings, " +
                    std::to_string(counts[2]) + " errors, " + std::to_string(counts[3]) + " failed)\n";
  for (const Entry& e : entries) {
    const std::string verdict = verdictName(e.verdict);
    out += e.label + std::string(labelWidth - e.label.size() + 2, ' ') + verdict +
           std::string(10 - verdict.size(), ' ') + e.line + "\n";
  }
  return out;
}

std::string summaryJson(const std::vector<Entry>& entries) {
  std::string out = std::string("{\"verdict\": \"") + verdictName(overallVerdict(entries)) + "\", \"conditions\": [";
  for (std::size_t i = 0; i < entries.size(); ++i) out += (i == 0 ? "\n  " : ",\n  ") + entries[i].json;
  return out + (entries.empty() ? "]}\n" : "\n]}\n");
}

std::string experimentPage(const std::vector<Entry>& entries, const std::string& title) {
  // The data sits in a script element: no "<" in it may close that element early.
  std::string data = "[";
  for (std::size_t i = 0; i < entries.size(); ++i) data += (i == 0 ? "\n" : ",\n") + entries[i].json;
  data += "\n]";
  const std::string name = programs::markupEscape(title);
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>velmark-run: " + name +
         "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<h1>velmark-run: " + name + "</h1>\n<p id=\"verdict\">" +
         programs::markupEscape(outputText(entries).substr(0, outputText(entries).find('\n'))) +
         "</p>\n<noscript><p>The tables and pictures of this page are drawn by its script; summary.json holds "
         "the same figures.</p></noscript>\n"
         "<h2>Conditions</h2>\n<p><button id=\"previous\" type=\"button\">previous</button> <span id=\"position\">"
         "</span> <button id=\"next\" type=\"button\">next</button> (click a heading to sort)</p>\n"
         "<table id=\"conditions\"><thead><tr></tr></thead><tbody></tbody></table>\n"
         "<h2>Delay CDFs of these conditions</h2>\n"
         "<svg id=\"plot-cdfs\" xmlns=\"http://www.w3.org/2000/svg\" width=\"900\" height=\"350\"></svg>\n"
         "<h2>Items: length change and verification</h2>\n<table id=\"item-results\"></table>\n"
         "<h2>Findings and messages of these conditions</h2>\n<ul id=\"findings\"></ul>\n"
         "<script id=\"data\" type=\"application/json\">" +
         jsonInScript(data) + "</script>\n<script>" + kScript + "</script>\n</body>\n</html>\n";
}

}  // namespace velmark::run
