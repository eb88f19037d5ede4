#include "links/shortcut_links.h"

#include <string_view>

#include "walk/walk_events.h"

namespace sylvadex {
namespace {

// Gathers the shortcuts' addresses with their paths below the start folder.
class LinkCollector final : public WalkSink {
 public:
  explicit LinkCollector(std::vector<ShortcutLink>& links) : links_(links) {}

  Status BeginFolder(const FolderEvent& folder) override {
    folders_.push_back(folder.depth == 0 ? std::string() : Below(folder.name));
    return Status::Ok();
  }

  Status Item(const ItemEvent& item) override {
    if (item.kind != ItemKind::kShortcut) return Status::Ok();
    const std::string path = Below(item.name);
    for (const std::string& address : item.addresses) links_.push_back({path, address});
    return Status::Ok();
  }

  Status EndFolder() override {
    folders_.pop_back();
    return Status::Ok();
  }

 private:
  // `name` inside the open folder, as a path below the start folder.
  std::string Below(const std::string& name) const {
    if (folders_.empty() || folders_.back().empty()) return name;
    return folders_.back() + "/" + name;
  }

  std::vector<ShortcutLink>& links_;
  std::vector<std::string> folders_;  // each open folder's path below the start
};

// A spreadsheet takes a cell starting with one of these for a formula.
bool LooksLikeFormula(std::string_view field) {
  return !field.empty() && (field.front() == '=' || field.front() == '+' || field.front() == '-' ||
                            field.front() == '@' || field.front() == '\t' || field.front() == '\r');
}

void AppendCsvField(std::string& out, std::string_view field) {
  std::string text;
  if (LooksLikeFormula(field)) text += '\'';
  text.append(field);
  if (text.find_first_of(",\"\r\n") == std::string::npos && (text.empty() || text.front() != ' ') &&
      (text.empty() || text.back() != ' ')) {
    out += text;
    return;
  }
  out += '"';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

LinkStatus StatusOf(const ShortcutLink& link, const LinkHealth& health) {
  const auto found = health.find(link.address);
  return found == health.end() ? LinkStatus::kNotChecked : found->second.status;
}

}  // namespace

Status CollectShortcutLinks(const Fields& fields, FileSystem& fs, std::vector<ShortcutLink>& links,
                            const std::atomic<bool>* cancel, const TreeSource* source) {
  WalkOptions options{fields.exclude, fields.local};
  options.cancel = cancel;
  LinkCollector collector(links);
  WalkCounts counts;
  const FolderSource folder_source(fs, fields.start_path);
  return (source != nullptr ? *source : folder_source).Walk(options, collector, counts);
}

std::string LinkReportPath(const std::string& out_filename) {
  const std::size_t slash = out_filename.rfind('/');
  const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = out_filename.rfind('.');
  // A name with no extension, or a dot-file's name, keeps all of it.
  if (dot == std::string::npos || dot <= name_at) dot = out_filename.size();
  return out_filename.substr(0, dot) + "-links.csv";
}

std::string LinkReportCsv(const std::vector<ShortcutLink>& links, const LinkHealth& health) {
  std::string out = "path,address,status,code,final address\r\n";
  static const LinkResult kNone;
  for (const ShortcutLink& link : links) {
    const auto found = health.find(link.address);
    const LinkResult& result = found == health.end() ? kNone : found->second;
    AppendCsvField(out, link.path);
    out += ',';
    AppendCsvField(out, link.address);
    out += ',';
    AppendCsvField(out, LinkStatusName(result.status));
    out += ',';
    AppendCsvField(out, result.code);
    out += ',';
    AppendCsvField(out, result.final_address);
    out += "\r\n";
  }
  return out;
}

Status WriteLinkReport(FileSystem& fs, const std::string& out_filename,
                       const std::vector<ShortcutLink>& links, const LinkHealth& health) {
  return fs.WriteFileAtomically(LinkReportPath(out_filename), LinkReportCsv(links, health));
}

LinkTally TallyLinks(const std::vector<ShortcutLink>& links, const LinkHealth& health) {
  LinkTally tally;
  for (const ShortcutLink& link : links) tally.Add(StatusOf(link, health));
  return tally;
}

std::vector<std::string> DeadLinkLines(const std::vector<ShortcutLink>& links,
                                       const LinkHealth& health, const std::string& page) {
  std::vector<std::string> lines;
  for (const ShortcutLink& link : links) {
    const auto found = health.find(link.address);
    if (found == health.end() || found->second.status != LinkStatus::kDead) continue;
    const std::string& code = found->second.code;
    const bool http_status =
        !code.empty() && code.find_first_not_of("0123456789") == std::string::npos;
    const std::string why = code.empty()  ? std::string("no answer")
                            : http_status ? "HTTP status " + code
                                          : code;
    lines.push_back("dead link on '" + page + "': '" + link.path + "' at " + link.address + " (" +
                    why + ")");
  }
  return lines;
}

}  // namespace sylvadex
