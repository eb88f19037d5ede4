// Firefox's places.sqlite: moz_bookmarks holds the folders (type 2),
// bookmarks (type 1) and separators (type 3), each in a parent at a
// position; a bookmark's address is the url of its moz_places row (fk).
// The roots are known by their guids. The rows are read in one query and
// the tree is built from the root down without recursion; a row whose
// parents go round in a loop is never reached from the root.

#include <sqlite3.h>

#include <array>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bookmarks/bookmark_files.h"

namespace sylvadex {
namespace {

constexpr int kBookmark = 1;
constexpr int kFolder = 2;

struct Row {
  std::int64_t id = 0;
  int type = 0;
  std::string title;
  std::string url;
  std::string guid;
  std::int64_t added = 0;
};

struct CloseDatabase {
  void operator()(sqlite3* database) const { sqlite3_close_v2(database); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

std::string ColumnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// The names Firefox shows for its roots; the titles stored for them are
// internal ("menu", "toolbar") in current versions.
const char* RootName(std::string_view guid) {
  constexpr std::array<std::pair<std::string_view, const char*>, 4> kRoots = {{
      {"menu________", "Bookmarks Menu"},
      {"toolbar_____", "Bookmarks Toolbar"},
      {"unfiled_____", "Other Bookmarks"},
      {"mobile______", "Mobile Bookmarks"},
  }};
  for (const auto& [root, name] : kRoots) {
    if (guid == root) return name;
  }
  return nullptr;
}

}  // namespace

Status ReadPlacesDatabase(const std::string& database, const std::string& shown_path,
                          BookmarkTree& tree) {
  tree = BookmarkTree();
  const auto failure = [&](sqlite3* connection) {
    return Status::Failure("'" + shown_path + "' could not be read as a Firefox bookmarks " +
                           "database: " +
                           (connection != nullptr ? sqlite3_errmsg(connection)
                                                  : "out of memory") +
                           ".");
  };
  sqlite3* opened = nullptr;
  const int open_result =
      sqlite3_open_v2(database.c_str(), &opened, SQLITE_OPEN_READONLY, nullptr);
  std::unique_ptr<sqlite3, CloseDatabase> connection(opened);
  if (open_result != SQLITE_OK) return failure(connection.get());
  sqlite3_extended_result_codes(connection.get(), 1);

  constexpr char kQuery[] =
      "SELECT b.id, b.type, b.parent, b.title, b.dateAdded, b.guid, p.url "
      "FROM moz_bookmarks b LEFT JOIN moz_places p ON p.id = b.fk "
      "ORDER BY b.parent, b.position, b.id";
  sqlite3_stmt* prepared = nullptr;
  if (sqlite3_prepare_v2(connection.get(), kQuery, -1, &prepared, nullptr) != SQLITE_OK) {
    return failure(connection.get());
  }
  std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement(prepared);

  std::vector<Row> rows;
  std::unordered_map<std::int64_t, std::vector<std::size_t>> children;  // by parent id
  std::size_t root = rows.size();
  for (;;) {
    const int step = sqlite3_step(statement.get());
    if (step == SQLITE_DONE) break;
    if (step != SQLITE_ROW) return failure(connection.get());
    Row row;
    row.id = sqlite3_column_int64(statement.get(), 0);
    row.type = sqlite3_column_int(statement.get(), 1);
    const std::int64_t parent = sqlite3_column_int64(statement.get(), 2);
    row.title = ColumnText(statement.get(), 3);
    row.added = FromUnixMicroseconds(sqlite3_column_int64(statement.get(), 4));
    row.guid = ColumnText(statement.get(), 5);
    row.url = ColumnText(statement.get(), 6);
    children[parent].push_back(rows.size());
    rows.push_back(std::move(row));
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].guid == "root________") root = i;
  }
  if (root == rows.size()) {
    return Status::Failure("'" + shown_path + "' could not be read as a Firefox bookmarks " +
                           "database: it has no bookmarks root.");
  }

  // Rows waiting to be added, each with the folder it goes in; last first.
  std::vector<std::pair<std::size_t, std::size_t>> pending;
  std::vector<bool> added(rows.size(), false);
  const auto push_children = [&](std::int64_t id, std::size_t folder) {
    const auto found = children.find(id);
    if (found == children.end()) return;
    for (auto child = found->second.rbegin(); child != found->second.rend(); ++child) {
      pending.emplace_back(*child, folder);
    }
  };
  added[root] = true;
  push_children(rows[root].id, BookmarkTree::kRoot);
  while (!pending.empty()) {
    const auto [index, folder] = pending.back();
    pending.pop_back();
    if (added[index]) continue;  // a row that is its own ancestor
    added[index] = true;
    const Row& row = rows[index];
    const bool top = folder == BookmarkTree::kRoot;
    if (top && row.guid == "tags________") continue;
    if (row.type == kBookmark) {
      tree.AddBookmark(folder, row.title, row.url, row.added);
    } else if (row.type == kFolder) {
      const char* root_name = top ? RootName(row.guid) : nullptr;
      std::size_t added_folder = 0;
      if (!tree.AddFolder(folder, root_name != nullptr ? root_name : row.title, row.added,
                          added_folder)) {
        return Status::Failure("'" + shown_path + "' could not be read as a Firefox bookmarks " +
                               "database: its folders nest more than " +
                               std::to_string(BookmarkTree::kMaxDepth) + " deep.");
      }
      push_children(row.id, added_folder);
    }
  }
  tree.DropEmptyRootFolders();
  return Status::Ok();
}

}  // namespace sylvadex
