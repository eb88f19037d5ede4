#include "publish/site_files.h"

#if SYLVADEX_HAS_LIBXML2
#include <libxml/HTMLparser.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <new>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/address.h"
#include "core/names.h"
#include "core/percent.h"
#include "core/text.h"
#include "publish/css_urls.h"
#include "htmlparse/html_tokenizer.h"
#if SYLVADEX_HAS_LIBXML2
#include "htmlparse/html_push_parser.h"
#endif

namespace sylvadex {
namespace {

// ---------------------------------------------------------------------------
// Addresses

bool CannotBeSent(std::string_view name) {
  return name.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
}

// What an address in a page leads to.
struct Target {
  enum class Kind {
    kNotAFile,  // a web address, or the page or its folder itself
    kOutside,   // a local file that is not published
    kInside,    // a path under the page's folder
  };
  Kind kind = Kind::kNotAFile;
  // kInside: the path under the page's folder, "/"-separated, decoded.
  // kOutside: a key that tells this file from the others left out.
  std::string path;
  bool names_folder = false;  // kInside: written as a folder ("sub/")
};

// A left-out file's key. Keys start with a NUL, which no path under the
// folder holds, and then say how the file was named.
Target Outside(std::string_view how, std::string_view path) {
  Target target;
  target.kind = Target::Kind::kOutside;
  target.path.assign(1, '\0').append(how).append(1, '\0');
  if (!path.empty() && path.front() == '/') target.path += '/';
  target.path += RemoveDotSegments(path).Joined();
  return target;
}

Target Classify(std::string_view raw) {
  std::string address = AddressAsFollowed(raw);
  // Empty, or "#name" only: a place in the page itself.
  if (address.empty() || address.front() == '#') return {};
  // As a browser does for web pages, "\" is read as "/"; a name on the disk
  // that holds a "\" is written percent-encoded.
  std::replace(address.begin(), address.end(), '\\', '/');
  const AddressParts parts = SplitAddress(address);

  if (!parts.scheme.empty()) {
    // A one-letter scheme before "/" is a Windows drive ("C:\pics\a.jpg").
    if (parts.scheme.size() == 1 && parts.hier_part.starts_with('/')) {
      return Outside(parts.scheme, PercentDecoded(parts.hier_part));
    }
    if (parts.scheme != "file") return {};
    std::string host = AsciiLower(parts.authority);
    if (host == "localhost") host.clear();
    return Outside(host, PercentDecoded(parts.path));
  }

  // "//host/x" is a web address on another host.
  if (parts.has_authority) return {};
  // "?x" alone is the page itself.
  if (parts.path.empty()) return {};
  const std::string decoded = PercentDecoded(parts.path);
  if (parts.path.front() == '/') return Outside("", decoded);

  const DotFreePath resolved = RemoveDotSegments(decoded);
  if (resolved.above > 0) {
    return Outside(std::string(resolved.above, '.'), decoded);
  }
  if (resolved.names.empty()) return {};  // the page's own folder
  Target target;
  target.kind = Target::Kind::kInside;
  target.path = resolved.Joined();
  target.names_folder = resolved.names_folder;
  if (CannotBeSent(target.path)) return Outside("unsendable", target.path);
  return target;
}

// ---------------------------------------------------------------------------
// Reading a page

using AddressSink = std::function<void(std::string_view address)>;

// Passes on each address of a srcset attribute ("a.jpg 1x, a-2x.jpg 2x"),
// read as browsers read it: candidates are split at commas, an address runs
// to the first blank (a comma inside it stays, commas at its end go), and
// what follows it up to the next comma outside parentheses describes it.
void SinkSrcset(std::string_view value, const AddressSink& sink) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
  };
  std::size_t at = 0;
  while (at < value.size()) {
    while (at < value.size() && (blank(value[at]) || value[at] == ',')) ++at;
    if (at == value.size()) break;
    const std::size_t start = at;
    while (at < value.size() && !blank(value[at])) ++at;
    std::string_view address = value.substr(start, at - start);
    const bool ends_candidate = address.back() == ',';
    while (!address.empty() && address.back() == ',') address.remove_suffix(1);
    if (!address.empty()) sink(address);
    if (ends_candidate) continue;
    int depth = 0;
    for (; at < value.size(); ++at) {
      if (value[at] == '(') {
        ++depth;
      } else if (value[at] == ')') {
        --depth;
      } else if (value[at] == ',' && depth <= 0) {
        ++at;
        break;
      }
    }
  }
}

// What both page readers do with what they read: passes on every address
// that may name a file: the href, src, background and poster attributes of
// any element, each address of a srcset attribute, and url(...) in <style>
// elements and style attributes.
class AddressFinder {
 public:
  explicit AddressFinder(AddressSink sink) : sink_(std::move(sink)), style_(sink_) {}

  void StartElement(std::string_view name) {
    if (!NameIs(name, "style")) return;
    style_.Finish();
    in_style_ = true;
  }

  void Attribute(std::string_view name, std::string_view value) {
    // An empty value names nothing (libxml2 gives none at all for "<a href>").
    if (value.empty()) return;
    if (NameIs(name, "href") || NameIs(name, "src") || NameIs(name, "background") ||
        NameIs(name, "poster")) {
      sink_(value);
    } else if (NameIs(name, "srcset")) {
      SinkSrcset(value, sink_);
    } else if (NameIs(name, "style")) {
      CssUrlScanner declarations(sink_);
      declarations.Feed(value);
      declarations.Finish();
    }
  }

  void EndElement(std::string_view name) {
    if (!in_style_ || !NameIs(name, "style")) return;
    in_style_ = false;
    style_.Finish();
  }

  // Text inside an element: only that of <style> is read.
  void Text(std::string_view text) {
    if (in_style_ && !text.empty()) style_.Feed(text);
  }

  void Finish() { style_.Finish(); }

 private:
  static bool NameIs(std::string_view name, std::string_view expected) {
    return name.size() == expected.size() && AsciiLower(name) == expected;
  }

  AddressSink sink_;
  CssUrlScanner style_;
  bool in_style_ = false;
};

#if SYLVADEX_HAS_LIBXML2
std::string_view View(const xmlChar* text) {
  return text == nullptr ? std::string_view()
                         : std::string_view(reinterpret_cast<const char*>(text));
}

// Feeds a page to libxml2's HTML parser as it is read. No document is built.
class LibxmlPageReader {
 public:
  explicit LibxmlPageReader(AddressSink sink)
      : finder_(std::move(sink)),
        // No <html>, <body> or <p> made up where a page leaves them out: a
        // made-up <body> would hide the attributes of the real one after it.
        parser_(Handler(), this, HTML_PARSE_NOIMPLIED | HTML_PARSE_NONET) {
    // The page is read inside an element of its own that is never closed.
    // libxml2 ends the document when its outermost element closes and
    // ignores everything after it, but a page may have several outermost
    // elements or go on after </html>; the page's own <html> is then taken
    // for a stray one and left out, and so is its </html>.
    parser_.Feed("<sylvadex-page>");
  }

  // False when the parser could not be made or a callback ran out of memory.
  bool ok() const { return parser_.ok() && !failed_; }

  void Feed(std::string_view bytes) {
    if (ok()) parser_.Feed(bytes);
  }

  void Finish() {
    if (!ok()) return;
    parser_.Finish();
    Guarded([&] { finder_.Finish(); });
  }

 private:
  static htmlSAXHandler Handler() {
    htmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    handler.startElement = &LibxmlPageReader::StartElement;
    handler.endElement = &LibxmlPageReader::EndElement;
    handler.cdataBlock = &LibxmlPageReader::Text;
    return handler;
  }

  // The callbacks run inside C code, which no exception may cross.
  template <typename Action>
  void Guarded(Action action) {
    if (failed_) return;
    try {
      action();
    } catch (const std::bad_alloc&) {
      failed_ = true;
      parser_.Stop();
    }
  }

  static void StartElement(void* self, const xmlChar* name, const xmlChar** attributes) {
    auto& reader = *static_cast<LibxmlPageReader*>(self);
    reader.Guarded([&] {
      reader.finder_.StartElement(View(name));
      if (attributes == nullptr) return;
      for (const xmlChar** attribute = attributes; attribute[0] != nullptr; attribute += 2) {
        if (attribute[1] != nullptr)
          reader.finder_.Attribute(View(attribute[0]), View(attribute[1]));
      }
    });
  }

  static void EndElement(void* self, const xmlChar* name) {
    auto& reader = *static_cast<LibxmlPageReader*>(self);
    reader.Guarded([&] { reader.finder_.EndElement(View(name)); });
  }

  static void Text(void* self, const xmlChar* text, int length) {
    auto& reader = *static_cast<LibxmlPageReader*>(self);
    if (text == nullptr || length <= 0) return;
    reader.Guarded([&] {
      reader.finder_.Text(
          std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)));
    });
  }

  AddressFinder finder_;
  bool failed_ = false;
  HtmlPushParser parser_;
};
#endif

// Feeds a page to the program's own HTML tokenizer as it is read: tags and
// attributes only, no tree.
class TokenizerPageReader : private HtmlTokenSink {
 public:
  explicit TokenizerPageReader(AddressSink sink) : finder_(std::move(sink)), tokenizer_(*this) {}

  // False when memory ran out.
  bool ok() const { return !failed_; }

  void Feed(std::string_view bytes) {
    Guarded([&] { tokenizer_.Feed(bytes); });
  }

  void Finish() {
    Guarded([&] {
      tokenizer_.Finish();
      finder_.Finish();
    });
  }

 private:
  template <typename Action>
  void Guarded(Action action) {
    if (failed_) return;
    try {
      action();
    } catch (const std::bad_alloc&) {
      failed_ = true;
    }
  }

  void StartTag(std::string_view name, const std::vector<HtmlAttribute>& attributes) override {
    finder_.StartElement(name);
    for (const HtmlAttribute& attribute : attributes) {
      finder_.Attribute(attribute.name, attribute.value);
    }
  }
  void EndTag(std::string_view name) override { finder_.EndElement(name); }
  void RawText(std::string_view text) override { finder_.Text(text); }

  AddressFinder finder_;
  bool failed_ = false;
  HtmlTokenizer tokenizer_;
};

#if SYLVADEX_HAS_LIBXML2
using PageReader = LibxmlPageReader;
#else
using PageReader = TokenizerPageReader;
#endif

// ---------------------------------------------------------------------------
// Collecting the site

class SiteCollector {
 public:
  SiteCollector(FileSystem& fs, const std::string& first_page, const CollectOptions& options)
      : fs_(fs), names_(first_page), options_(options) {
    contents_.files.push_back(
        SiteFile{names_.name, first_page, {}, SiteFileRole::kFirstPage, false, 0, 0});
    paths_.emplace(names_.name, PathState{Kind::kFile, true, false, {}});
    pages_.push_back(0);
  }

  Status Run() {
    if (!options_.follow_links_out) {
      std::string folder = names_.folder;
      while (folder.size() > 1 && folder.back() == kPathSeparator) folder.pop_back();
      if (folder.empty()) folder = ".";
      if (Status status = fs_.RealPath(folder, real_folder_); !status.ok()) return status;
      if (real_folder_.back() != kPathSeparator) real_folder_ += kPathSeparator;
    }
    // Pages found while reading join the end of the list; each is read once.
    for (std::size_t next = 0; next < pages_.size(); ++next) {
      const SiteFile& page = contents_.files[pages_[next]];
      if (Status status = ReadPage(page.real_path.empty() ? page.local_path : page.real_path);
          !status.ok()) {
        return status;
      }
    }
    return Status::Ok();
  }

  SiteContents Take() { return std::move(contents_); }

 private:
  enum class Kind { kMissing, kFolder, kFile, kSpecial };
  struct PathState {
    Kind kind;
    bool listed;     // in contents_.files
    bool leads_out;  // in contents_.links_out
    FileDetails details;
  };

  Status ReadPage(const std::string& path) {
    PageReader reader([this](std::string_view address) { OnAddress(address); });
    if (!reader.ok()) {
      return Status::Failure("Cannot read the page '" + path + "': Out of memory.");
    }
    if (Status status = fs_.ReadFile(
            path, [&reader](std::string_view chunk) { reader.Feed(chunk); }, kWholeFile);
        !status.ok()) {
      return status;
    }
    reader.Finish();
    if (!reader.ok()) return Status::Failure("Cannot read the page '" + path + "': Out of memory.");
    return Status::Ok();
  }

  void OnAddress(std::string_view address) {
    const Target target = Classify(address);
    switch (target.kind) {
      case Target::Kind::kNotAFile:
        return;
      case Target::Kind::kOutside:
        LeaveOut(target.path, address);
        return;
      case Target::Kind::kInside:
        break;
    }
    PathState& state = Examined(target.path);
    if (state.kind == Kind::kFolder) return;
    if (state.kind != Kind::kFile || target.names_folder) {
      LeaveOut(target.names_folder ? target.path + "/" : target.path, address);
      return;
    }
    if (state.listed || state.leads_out) return;
    std::string real_path;
    if (!options_.follow_links_out) {
      // Where the file really is decides, not where its name is: a link
      // that leads out of the folder is left out and reported.
      if (!fs_.RealPath(LocalPath(target.path), real_path).ok()) {
        LeaveOut(target.path, address);  // gone since it was examined
        return;
      }
      if (!real_path.starts_with(real_folder_)) {
        state.leads_out = true;
        contents_.links_out.push_back(SiteContents::LinkOut{target.path, real_path});
        return;
      }
    }
    state.listed = true;
    // Only a page named as the build names the set's pages, beside the
    // first, is read for more files; other pages are files like any other.
    const bool page =
        target.path.find('/') == std::string::npos && names_.PageNumber(target.path) > 0;
    if (page) pages_.push_back(contents_.files.size());
    contents_.files.push_back(SiteFile{target.path, LocalPath(target.path), std::move(real_path),
                                       page ? SiteFileRole::kPage : SiteFileRole::kFile, true,
                                       state.details.size, state.details.modified});
  }

  // What the disk holds at `path`, examined once.
  PathState& Examined(const std::string& path) {
    auto [found, added] = paths_.try_emplace(path, PathState{Kind::kMissing, false, false, {}});
    if (added) {
      FileDetails& details = found->second.details;
      if (fs_.Examine(LocalPath(path), details).ok()) {
        found->second.kind = details.is_folder    ? Kind::kFolder
                             : details.is_special ? Kind::kSpecial
                                                  : Kind::kFile;
      }
    }
    return found->second;
  }

  void LeaveOut(const std::string& key, std::string_view address) {
    if (!left_out_.insert(key).second) return;
    if (contents_.left_out == 0) contents_.left_out_example = std::string(address);
    ++contents_.left_out;
  }

  std::string LocalPath(const std::string& relative) const {
    if constexpr (kPathSeparator == '/') {
      return names_.folder + relative;
    } else {
      return names_.folder + ReplaceAll(relative, "/", std::string(1, kPathSeparator));
    }
  }

  FileSystem& fs_;
  const PageNames names_;
  const CollectOptions options_;
  std::string real_folder_;  // the page's folder resolved, with a separator at its end
  SiteContents contents_;
  std::vector<std::size_t> pages_;  // indexes into contents_.files, in reading order
  std::unordered_map<std::string, PathState> paths_;  // by path under the folder
  std::unordered_set<std::string> left_out_;          // keys of the files left out
};

}  // namespace

Status CollectSite(FileSystem& fs, const std::string& first_page, SiteContents& site,
                   const CollectOptions& options) {
  site = SiteContents{};
#if SYLVADEX_HAS_LIBXML2
  const QuietParser quiet;
#endif
  SiteCollector collector(fs, first_page, options);
  if (Status status = collector.Run(); !status.ok()) return status;
  site = collector.Take();
  return Status::Ok();
}

namespace {

template <typename Reader>
std::vector<std::string> AddressesWith(std::string_view page, std::size_t piece) {
  std::vector<std::string> addresses;
  Reader reader([&addresses](std::string_view address) { addresses.emplace_back(address); });
  for (std::size_t at = 0; at < page.size(); at += piece) reader.Feed(page.substr(at, piece));
  reader.Finish();
  return addresses;
}

}  // namespace

bool PageParserAvailable(PageParser parser) {
  return parser == PageParser::kTokenizer || SYLVADEX_HAS_LIBXML2;
}

std::vector<std::string> AddressesInPage(std::string_view page, PageParser parser,
                                         std::size_t piece) {
  piece = std::max<std::size_t>(piece, 1);
  switch (parser) {
    case PageParser::kLibxml2:
#if SYLVADEX_HAS_LIBXML2
    {
      const QuietParser quiet;
      return AddressesWith<LibxmlPageReader>(page, piece);
    }
#else
      return {};
#endif
    case PageParser::kTokenizer:
      return AddressesWith<TokenizerPageReader>(page, piece);
  }
  return {};
}

}  // namespace sylvadex
