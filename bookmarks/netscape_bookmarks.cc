// The Netscape bookmark file, as every browser exports it: a <DL> list per
// folder, each entry a <DT> holding an <H3> heading (a folder, whose own
// <DL> follows) or an <A HREF> (a bookmark). Tags are left unclosed, <p>
// turns up inside lists, and a folder's <DL> sits inside its <DT> or after
// it depending on how the parser closes the <DT>. So the structure is read
// from the order of the parser's events alone: a <DL> opens the folder
// whose heading came last (if nothing came between), a </DL> closes the
// innermost open folder, and a heading or link goes in the innermost open
// folder. An <HR> is a separator in the innermost open folder, and a <DD>
// holds the description of the heading or link just before it (a heading's
// may stand between the heading and its list). libxml2's HTML parser does
// the tokenizing and entities.

#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "bookmarks/bookmark_files.h"
#include "core/text.h"
#include "htmlparse/html_push_parser.h"

namespace sylvadex {
namespace {

bool NameIs(const xmlChar* name, const char* expected) {
  return name != nullptr && xmlStrcasecmp(name, reinterpret_cast<const xmlChar*>(expected)) == 0;
}

std::string_view Attribute(const xmlChar** attributes, const char* name) {
  if (attributes == nullptr) return {};
  for (const xmlChar** attribute = attributes; attribute[0] != nullptr; attribute += 2) {
    if (NameIs(attribute[0], name) && attribute[1] != nullptr) {
      return reinterpret_cast<const char*>(attribute[1]);
    }
  }
  return {};
}

class NetscapeReader {
 public:
  NetscapeReader(const std::string& path, BookmarkTree& tree)
      : path_(path),
        tree_(tree),
        // Browsers write UTF-8 and say so; a file that does not say is
        // taken to be UTF-8 too rather than HTML's old default, Latin-1.
        parser_(Handler(), this, HTML_PARSE_NOIMPLIED | HTML_PARSE_NONET, XML_CHAR_ENCODING_UTF8) {
    // libxml2 ends the document when its outermost element closes; the file
    // is read inside an element of its own that never closes, so that
    // nothing after a first outermost element (the <META>, say) is lost.
    parser_.Feed("<sylvadex-bookmarks>");
  }

  void Feed(std::string_view bytes) {
    if (status_.ok()) parser_.Feed(bytes);
  }

  Status Finish() {
    if (!parser_.ok() && status_.ok()) {
      status_ = Status::Failure("'" + path_ + "' could not be read: out of memory.");
    }
    if (!status_.ok()) return status_;
    // At the end of its input libxml2 closes every element still open, as
    // if the file had closed it, so a file cut short would look whole. A
    // marker element after the file's last byte finds the lists the file
    // itself left open. Should the file end inside a tag or a comment, which
    // swallows the marker, the first element to end once all input is taken
    // in is the first that libxml2 closes.
    parser_.Feed(kEndMarker);
    finishing_ = true;
    parser_.Finish();
    Guarded([&] { EndItem(); });
    if (status_.ok() && open_at_end_ && !open_at_end_->empty()) {
      tree_.AddWarning(EndsInsideMessage());
    }
    return status_;
  }

 private:
  enum class Item { kNone, kFolder, kBookmark, kDescription };

  static htmlSAXHandler Handler() {
    htmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    handler.startElement = &NetscapeReader::StartElement;
    handler.endElement = &NetscapeReader::EndElement;
    handler.characters = &NetscapeReader::Text;
    handler.ignorableWhitespace = &NetscapeReader::Text;
    return handler;
  }

  // The callbacks run inside C code, which no exception may cross.
  template <typename Action>
  void Guarded(Action action) {
    if (!status_.ok()) return;
    try {
      action();
    } catch (const std::bad_alloc&) {
      Fail("out of memory");
    }
  }

  void Fail(const std::string& reason) {
    if (!status_.ok()) return;
    Stop(Status::Failure("'" + path_ + "' could not be read: " + reason + "."));
  }

  void Stop(Status status) {
    status_ = std::move(status);
    parser_.Stop();
  }

  static void StartElement(void* self, const xmlChar* name, const xmlChar** attributes) {
    auto& reader = *static_cast<NetscapeReader*>(self);
    reader.Guarded([&] { reader.OnStart(name, attributes); });
  }

  static void EndElement(void* self, const xmlChar* name) {
    auto& reader = *static_cast<NetscapeReader*>(self);
    reader.Guarded([&] { reader.OnEnd(name); });
  }

  static void Text(void* self, const xmlChar* text, int length) {
    auto& reader = *static_cast<NetscapeReader*>(self);
    if (reader.item_ == Item::kNone || text == nullptr || length <= 0) return;
    reader.Guarded([&] {
      // Collected to a bound: titles are cut to a fraction of it anyway.
      const std::size_t room = kMaxCollected - std::min(kMaxCollected, reader.text_.size());
      reader.text_.append(reinterpret_cast<const char*>(text),
                          std::min(room, static_cast<std::size_t>(length)));
    });
  }

  void OnStart(const xmlChar* name, const xmlChar** attributes) {
    if (NameIs(name, kEndMarkerName)) {
      EndItem();
      if (!open_at_end_) open_at_end_ = open_;
    } else if (NameIs(name, "dl")) {
      EndItem();
      // Lists with no heading open no folder, but are kept track of until
      // they close; a file that never closes them is refused before they
      // take more memory than its folders could.
      if (open_.size() >= BookmarkTree::kMaxNodes) {
        Fail("its lists nest more than " + std::to_string(BookmarkTree::kMaxNodes) + " deep");
        return;
      }
      // A list right after a heading is that folder's; any other list's
      // entries belong to the folder it is in.
      open_.push_back(heading_ ? *heading_ : Innermost());
      heading_.reset();
      described_.reset();
    } else if (NameIs(name, "dt")) {
      EndItem();
      heading_.reset();
      described_.reset();
    } else if (NameIs(name, "hr")) {
      EndItem();
      heading_.reset();
      described_.reset();
      if (tree_.full()) {
        Stop(TooManyBookmarks(path_));
        return;
      }
      tree_.AddSeparator(Innermost());
    } else if (NameIs(name, "dd")) {
      // The description of the heading or link just read, which may come
      // between a heading and its list.
      EndItem();
      if (described_) {
        item_ = Item::kDescription;
        text_.clear();
      }
    } else if (NameIs(name, "h3")) {
      StartItem(Item::kFolder, attributes);
    } else if (NameIs(name, "a")) {
      StartItem(Item::kBookmark, attributes);
    }
  }

  void OnEnd(const xmlChar* name) {
    if (finishing_ && !open_at_end_ && parser_.AtEndOfInput()) open_at_end_ = open_;
    if (NameIs(name, "dl")) {
      EndItem();
      heading_.reset();
      if (!open_.empty()) open_.pop_back();
    } else if ((NameIs(name, "h3") && item_ == Item::kFolder) ||
               (NameIs(name, "a") && item_ == Item::kBookmark) ||
               (NameIs(name, "dd") && item_ == Item::kDescription)) {
      EndItem();
    }
  }

  void StartItem(Item item, const xmlChar** attributes) {
    EndItem();
    heading_.reset();
    described_.reset();
    item_ = item;
    text_.clear();
    href_ = Attribute(attributes, "href");
    added_ = FromUnixSeconds(Attribute(attributes, "add_date"));
    modified_ = FromUnixSeconds(Attribute(attributes, "last_modified"));
    toolbar_ = AsciiLower(Attribute(attributes, "personal_toolbar_folder")) == "true";
  }

  // Adds the heading or link being read, if any.
  void EndItem() {
    const Item item = item_;
    item_ = Item::kNone;
    if (item == Item::kDescription) {
      tree_.SetDescription(*described_, text_);
      described_.reset();
      return;
    }
    if (item != Item::kNone && tree_.full()) {
      Stop(TooManyBookmarks(path_));
      return;
    }
    if (item == Item::kBookmark) {
      if (tree_.AddBookmark(Innermost(), text_, href_, added_)) {
        described_ = tree_.size() - 1;
        tree_.SetModified(*described_, modified_);
      }
    } else if (item == Item::kFolder) {
      std::size_t folder = 0;
      if (!tree_.AddFolder(Innermost(), text_, added_, folder)) {
        Fail("its folders nest more than " + std::to_string(BookmarkTree::kMaxDepth) + " deep");
        return;
      }
      tree_.SetModified(folder, modified_);
      if (toolbar_) tree_.MarkToolbar(folder);
      heading_ = folder;
      described_ = folder;
    }
  }

  std::size_t Innermost() const { return open_.empty() ? BookmarkTree::kRoot : open_.back(); }

  // The warning for a file whose lists were still open at its end.
  std::string EndsInsideMessage() const {
    const std::string folder = tree_.FolderPath(open_at_end_->back());
    const std::string where = folder.empty() ? "before its list of bookmarks closes"
                                             : "inside the folder '" + folder + "', still open";
    return "'" + path_ + "' ends " + where +
           ": the file may have been cut short, and what followed is missing.";
  }

  static constexpr char kEndMarkerName[] = "sylvadex-end";
  static constexpr char kEndMarker[] = "<sylvadex-end>";

  static constexpr std::size_t kMaxCollected = 4 * BookmarkTree::kMaxTitleSize;

  const std::string& path_;
  BookmarkTree& tree_;
  Status status_ = Status::Ok();
  std::vector<std::size_t> open_;       // the folders whose lists are open, outermost first
  std::optional<std::size_t> heading_;  // a folder whose heading ended and whose list may follow
  bool finishing_ = false;              // the input has all been fed
  // The folders whose lists the file left open, once known.
  std::optional<std::vector<std::size_t>> open_at_end_;
  Item item_ = Item::kNone;  // what is being read
  std::string text_;         // its text so far
  std::string href_;
  std::int64_t added_ = 0;
  std::int64_t modified_ = 0;
  bool toolbar_ = false;
  // The heading or link just read, which a description (<DD>) may follow.
  std::optional<std::size_t> described_;
  HtmlPushParser parser_;
};

}  // namespace

Status ReadNetscapeBookmarks(FileSystem& fs, const std::string& path, BookmarkTree& tree,
                             std::uint64_t max_size) {
  tree = BookmarkTree();
  const QuietParser quiet;
  NetscapeReader reader(path, tree);
  std::uint64_t read = 0;
  if (Status status = fs.ReadFile(
          path,
          [&](std::string_view chunk) {
            read += chunk.size();
            if (read <= max_size) reader.Feed(chunk);
          },
          max_size + 1);
      !status.ok()) {
    return status;
  }
  if (read > max_size) return TooLargeBookmarkFile(path, max_size);
  if (Status status = reader.Finish(); !status.ok()) return status;
  return Status::Ok();
}

}  // namespace sylvadex
