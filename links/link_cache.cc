#include "links/link_cache.h"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

#include "core/percent.h"

namespace sylvadex {
namespace {

constexpr std::string_view kFirstLine = "sylvadex link cache 1";

void AppendEncoded(std::string& out, std::string_view text) {
  if (text.empty()) {
    out += '-';
    return;
  }
  if (text == "-") {
    out += "%2D";
    return;
  }
  AppendPercentEscaped(
      out, text, [](unsigned char byte) { return byte == '%' || byte < 0x20 || byte == 0x7F; });
}

// Whether a result checked at `checked_at` is at most `max_age` seconds old
// at `now`. A time read from the file can be anything a 64-bit number holds,
// so the age is taken without overflow; a result from the future (the clock
// was set back) is never within it.
bool CheckedWithin(std::int64_t checked_at, std::int64_t now, std::int64_t max_age) {
  if (checked_at > now || max_age < 0) return false;
  const std::uint64_t age =
      static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(checked_at);
  return age <= static_cast<std::uint64_t>(max_age);
}

bool Decode(std::string_view field, std::string& text) {
  if (field == "-") {
    text.clear();
    return true;
  }
  return PercentDecodedStrictly(field, text);
}

bool ParseStatus(std::string_view name, LinkStatus& status) {
  for (const LinkStatus candidate :
       {LinkStatus::kOk, LinkStatus::kMoved, LinkStatus::kDead, LinkStatus::kUnverified}) {
    if (LinkStatusName(candidate) == name) {
      status = candidate;
      return true;
    }
  }
  return false;
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  while (true) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

}  // namespace

LinkCache LinkCache::Parse(std::string_view text) {
  LinkCache cache;
  std::size_t line_end = text.find('\n');
  if (text.substr(0, line_end) != kFirstLine) return cache;
  while (line_end != std::string_view::npos) {
    text.remove_prefix(line_end + 1);
    line_end = text.find('\n');
    const std::vector<std::string_view> fields = SplitTabs(text.substr(0, line_end));
    if (fields.size() != 5) continue;
    LinkResult result;
    std::string address;
    const std::string_view when = fields[0];
    if (std::from_chars(when.data(), when.data() + when.size(), result.checked_at).ptr !=
            when.data() + when.size() ||
        when.empty() || !ParseStatus(fields[1], result.status) || !Decode(fields[2], result.code) ||
        !Decode(fields[3], address) || address.empty() ||
        !Decode(fields[4], result.final_address)) {
      continue;
    }
    cache.entries_[address] = std::move(result);
  }
  return cache;
}

std::string LinkCache::Serialize(std::int64_t now, std::int64_t keep_seconds,
                                 std::size_t max_bytes) const {
  std::vector<const std::pair<const std::string, LinkResult>*> kept;
  for (const auto& entry : entries_) {
    const LinkResult& result = entry.second;
    if (result.status == LinkStatus::kNotChecked ||
        !CheckedWithin(result.checked_at, now, keep_seconds)) {
      continue;
    }
    kept.push_back(&entry);
  }
  // When not all fit, the results checked longest ago are left out.
  std::sort(kept.begin(), kept.end(), [](const auto* a, const auto* b) {
    return a->second.checked_at != b->second.checked_at
               ? a->second.checked_at > b->second.checked_at
               : a->first < b->first;
  });
  std::string out(kFirstLine);
  out += '\n';
  std::string line;
  for (const auto* entry : kept) {
    const std::string& address = entry->first;
    const LinkResult& result = entry->second;
    line = std::to_string(result.checked_at);
    line += '\t';
    line += LinkStatusName(result.status);
    line += '\t';
    AppendEncoded(line, result.code);
    line += '\t';
    AppendEncoded(line, address);
    line += '\t';
    AppendEncoded(line, result.final_address);
    line += '\n';
    if (out.size() + line.size() > max_bytes) break;
    out += line;
  }
  return out;
}

const LinkResult* LinkCache::Fresh(const std::string& address, std::int64_t now,
                                   std::int64_t max_age) const {
  const auto found = entries_.find(address);
  if (found == entries_.end()) return nullptr;
  const LinkResult& result = found->second;
  if (result.status == LinkStatus::kNotChecked || !CheckedWithin(result.checked_at, now, max_age)) {
    return nullptr;
  }
  return &result;
}

void LinkCache::Store(const std::string& address, const LinkResult& result) {
  if (result.status == LinkStatus::kNotChecked) return;
  entries_[address] = result;
}

}  // namespace sylvadex
