#include "results.hpp"

#include <algorithm>
#include <cstdio>

namespace velmark::cut {
namespace {

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string lagMs(const WindowMatch& match, std::uint32_t rate) {
  return fixed(static_cast<double>(match.lag) * 1000.0 / rate, 3);
}

// Text as a JSON string: quotes, backslashes and control characters escaped; bytes
// that are not UTF-8 become U+FFFD, so that the document stays valid.
std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {
      const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
      bool valid = length > 0 && c < 0xF5 && i + length <= text.size();
      for (std::size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      if (valid && length >= 3) {
        const auto second = static_cast<unsigned char>(text[i + 1]);
        // No overlong form, no surrogate, nothing above U+10FFFF.
        valid = !(c == 0xE0 && second < 0xA0) && !(c == 0xED && second >= 0xA0) && !(c == 0xF0 && second < 0x90) &&
                !(c == 0xF4 && second >= 0x90);
      }
      if (valid) {
        out.append(text, i, length);
        i += length;
      } else {
        out += "\xEF\xBF\xBD";
        ++i;
      }
    }
  }
  return out + "\"";
}

}  // namespace

const char* statusName(ItemStatus status) {
  switch (status) {
    case ItemStatus::Ok: return "ok";
    case ItemStatus::Failed: return "failed";
    case ItemStatus::Misaligned: return "misaligned";
    case ItemStatus::Unverifiable: return "unverifiable";
  }
  return "";
}

std::string resultTable(const std::vector<TrimItem>& items, const std::vector<ItemResult>& results, bool verified) {
  std::vector<std::vector<std::string>> rows;
  rows.push_back({"line", "out", "start", "n", "status"});
  if (verified) {
    for (const char* name : {"start_lag_ms", "start_lag", "start_peak", "end_lag_ms", "end_lag", "end_peak"}) {
      rows.back().push_back(name);
    }
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ItemResult& result = results[i];
    rows.push_back({std::to_string(items[i].line), items[i].out, std::to_string(items[i].start),
                    std::to_string(items[i].count), statusName(result.status)});
    if (!verified) continue;
    for (const WindowMatch* match : {&result.start, &result.end}) {
      if (result.aligned) {
        rows.back().insert(rows.back().end(),
                           {lagMs(*match, result.rate), std::to_string(match->lag), fixed(match->peak, 3)});
      } else {
        rows.back().insert(rows.back().end(), {"-", "-", "-"});
      }
    }
  }
  // Columns two blanks apart, each as wide as its widest entry; nothing after the last.
  std::vector<std::size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string table;
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      table += row[c];
      if (c + 1 < row.size()) table.append(widths[c] - row[c].size() + 2, ' ');
    }
    table += '\n';
  }
  return table;
}

std::string resultJson(const std::vector<TrimItem>& items, const std::vector<ItemResult>& results) {
  std::string json = "{\"items\": [";
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ItemResult& result = results[i];
    json += i == 0 ? "\n  " : ",\n  ";
    json += "{\"line\": " + std::to_string(items[i].line) + ", \"in\": " + jsonString(items[i].in) +
            ", \"out\": " + jsonString(items[i].out) + ", \"start\": " + std::to_string(items[i].start) +
            ", \"n\": " + std::to_string(items[i].count) + ", \"status\": \"" + statusName(result.status) +
            "\", \"message\": " + (result.message.empty() ? "null" : jsonString(result.message));
    // The keys in the order of the documented list, the lags in samples last.
    const auto value = [&](const WindowMatch& match, int what) {
      if (!result.aligned) return std::string("null");
      return what == 0 ? lagMs(match, result.rate) : what == 1 ? fixed(match.peak, 3) : std::to_string(match.lag);
    };
    json += ", \"start_lag_ms\": " + value(result.start, 0) + ", \"end_lag_ms\": " + value(result.end, 0) +
            ", \"start_peak\": " + value(result.start, 1) + ", \"end_peak\": " + value(result.end, 1) +
            ", \"start_lag_samples\": " + value(result.start, 2) + ", \"end_lag_samples\": " + value(result.end, 2);
    json += "}";
  }
  json += items.empty() ? "]}\n" : "\n]}\n";
  return json;
}

}  // namespace velmark::cut
