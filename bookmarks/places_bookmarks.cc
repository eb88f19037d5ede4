// Firefox's places.sqlite: moz_bookmarks holds the folders (type 2),
// bookmarks (type 1) and separators (type 3), each in a parent at a
// position; a bookmark's address is the url of its moz_places row (fk).
// The roots are known by their guids. The rows are read in one query and
// the tree is built from the root down without recursion; a row whose
// parents go round in a loop is never reached from the root.
//
// The database may come from anyone, so it is read with SQLite's defensive
// settings and no trust in its schema, its two tables must be tables (a view
// could run any query), and a progress handler bounds the work and lets a
// cancel stop it.

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bookmarks/bookmark_files.h"
#include "core/text.h"

namespace sylvadex {
namespace {

constexpr int kBookmark = 1;
constexpr int kFolder = 2;
constexpr int kSeparator = 3;

// The rows read at most: the folders and bookmarks of a full tree, and as
// many separators and tag entries again.
constexpr std::size_t kMaxRows = 2 * BookmarkTree::kMaxNodes;
// SQLite's progress handler runs every kStepsPerCall steps of its virtual
// machine; a read that takes more than kMaxCalls calls is refused. Reading a
// real database of kMaxRows rows takes a small fraction of the bound.
constexpr int kStepsPerCall = 10'000;
constexpr std::uint64_t kMaxCalls = 100'000;  // a billion steps, tens of seconds at most
// The longest text or blob a value may hold: far beyond any title or address.
constexpr int kMaxValueLength = 16 << 20;

// What the progress handler watches.
struct Work {
  const std::atomic<bool>* cancel = nullptr;
  std::uint64_t calls = 0;
  bool cancelled = false;
  bool too_long = false;
};

int OnProgress(void* context) {
  Work& work = *static_cast<Work*>(context);
  if (work.cancel != nullptr && work.cancel->load()) {
    work.cancelled = true;
    return 1;
  }
  if (++work.calls > kMaxCalls) {
    work.too_long = true;
    return 1;
  }
  return 0;
}

struct Row {
  std::int64_t id = 0;
  int type = 0;
  std::string title;
  std::string url;
  std::string guid;
  std::int64_t added = 0;
  std::int64_t modified = 0;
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
                          BookmarkTree& tree, const std::atomic<bool>* cancel) {
  tree = BookmarkTree();
  Work work;
  work.cancel = cancel;
  const auto unreadable = [&](const std::string& reason) {
    return Status::Failure("'" + shown_path + "' could not be read as a Firefox bookmarks " +
                           "database: " + reason + ".");
  };
  const auto failure = [&](sqlite3* connection) {
    if (work.cancelled) return Status::Failure("'" + shown_path + "' was not read: cancelled.");
    if (work.too_long) {
      return unreadable("reading it takes more work than any bookmarks database needs");
    }
    return unreadable(connection != nullptr ? sqlite3_errmsg(connection) : "out of memory");
  };
  sqlite3* opened = nullptr;
  const int open_result = sqlite3_open_v2(database.c_str(), &opened, SQLITE_OPEN_READONLY, nullptr);
  std::unique_ptr<sqlite3, CloseDatabase> connection(opened);
  if (open_result != SQLITE_OK) return failure(connection.get());
  sqlite3_extended_result_codes(connection.get(), 1);
  // No trust in what the file says: no functions with side effects from
  // its schema, no writes to it through SQL, and no value of unbounded size.
  sqlite3_db_config(connection.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(connection.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_limit(connection.get(), SQLITE_LIMIT_LENGTH, kMaxValueLength);
  sqlite3_progress_handler(connection.get(), kStepsPerCall, &OnProgress, &work);
  if (OnProgress(&work) != 0) return failure(connection.get());

  // Both must be tables: a view (or a virtual table) of the same name runs
  // a query of the file's own, which may never end.
  for (const char* table : {"moz_bookmarks", "moz_places"}) {
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(connection.get(), "SELECT type, sql FROM sqlite_master WHERE name = ?1",
                           -1, &prepared, nullptr) != SQLITE_OK) {
      return failure(connection.get());
    }
    std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement(prepared);
    sqlite3_bind_text(statement.get(), 1, table, -1, SQLITE_STATIC);
    const int step = sqlite3_step(statement.get());
    if (step == SQLITE_DONE) return unreadable(std::string("no such table: ") + table);
    if (step != SQLITE_ROW) return failure(connection.get());
    const std::string type = ColumnText(statement.get(), 0);
    const std::string sql = ColumnText(statement.get(), 1);
    if (type != "table" || AsciiLower(sql).rfind("create virtual", 0) == 0) {
      return unreadable(std::string(table) + " is not a table (it is a " +
                        (type == "table" ? std::string("virtual table") : type) + ")");
    }
  }
  // Nor may they compute columns: a computed value is made afresh for every
  // row read, of any size up to the length limit, in one step of the work
  // the progress handler counts, and sorting the rows would write them all
  // to the temporary folder. Firefox's tables compute nothing.
  for (const char* table : {"moz_bookmarks", "moz_places"}) {
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(connection.get(),
                           "SELECT count(*) FROM pragma_table_xinfo(?1) WHERE hidden <> 0", -1,
                           &prepared, nullptr) != SQLITE_OK) {
      return failure(connection.get());
    }
    std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement(prepared);
    sqlite3_bind_text(statement.get(), 1, table, -1, SQLITE_STATIC);
    if (sqlite3_step(statement.get()) != SQLITE_ROW) return failure(connection.get());
    if (sqlite3_column_int64(statement.get(), 0) != 0) {
      return unreadable(std::string(table) + " has computed columns, which Firefox's has not");
    }
  }

  // Every Firefox of the last fifteen years keeps when a bookmark last
  // changed; a database made by hand may not, and is read without.
  bool has_modified = false;
  {
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(connection.get(),
                           "SELECT count(*) FROM pragma_table_info('moz_bookmarks') "
                           "WHERE name = 'lastModified'",
                           -1, &prepared, nullptr) != SQLITE_OK) {
      return failure(connection.get());
    }
    std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement(prepared);
    if (sqlite3_step(statement.get()) != SQLITE_ROW) return failure(connection.get());
    has_modified = sqlite3_column_int64(statement.get(), 0) != 0;
  }
  const std::string query =
      std::string("SELECT b.id, b.type, b.parent, b.title, b.dateAdded, b.guid, p.url, ") +
      (has_modified ? "b.lastModified " : "0 ") +
      "FROM moz_bookmarks b LEFT JOIN moz_places p ON p.id = b.fk "
      "ORDER BY b.parent, b.position, b.id";
  sqlite3_stmt* prepared = nullptr;
  if (sqlite3_prepare_v2(connection.get(), query.c_str(), -1, &prepared, nullptr) != SQLITE_OK) {
    return failure(connection.get());
  }
  std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement(prepared);

  std::vector<Row> rows;
  std::unordered_map<std::int64_t, std::vector<std::size_t>> children;  // by parent id
  std::size_t root = rows.size();
  for (;;) {
    const int step = sqlite3_step(statement.get());
    if (step == SQLITE_DONE) break;
    if (step != SQLITE_ROW || work.cancelled) return failure(connection.get());
    if (rows.size() >= kMaxRows) return TooManyBookmarks(shown_path);
    Row row;
    row.id = sqlite3_column_int64(statement.get(), 0);
    row.type = sqlite3_column_int(statement.get(), 1);
    const std::int64_t parent = sqlite3_column_int64(statement.get(), 2);
    row.title = ColumnText(statement.get(), 3);
    row.added = FromUnixMicroseconds(sqlite3_column_int64(statement.get(), 4));
    row.guid = ColumnText(statement.get(), 5);
    row.url = ColumnText(statement.get(), 6);
    row.modified = FromUnixMicroseconds(sqlite3_column_int64(statement.get(), 7));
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
    if ((row.type == kBookmark || row.type == kFolder || row.type == kSeparator) && tree.full()) {
      return TooManyBookmarks(shown_path);
    }
    if (row.type == kBookmark) {
      if (tree.AddBookmark(folder, row.title, row.url, row.added)) {
        tree.SetModified(tree.size() - 1, row.modified);
      }
    } else if (row.type == kSeparator) {
      tree.AddSeparator(folder);
    } else if (row.type == kFolder) {
      const char* root_name = top ? RootName(row.guid) : nullptr;
      std::size_t added_folder = 0;
      if (!tree.AddFolder(folder, root_name != nullptr ? root_name : row.title, row.added,
                          added_folder)) {
        return Status::Failure("'" + shown_path + "' could not be read as a Firefox bookmarks " +
                               "database: its folders nest more than " +
                               std::to_string(BookmarkTree::kMaxDepth) + " deep.");
      }
      tree.SetModified(added_folder, row.modified);
      if (top && row.guid == "toolbar_____") tree.MarkToolbar(added_folder);
      push_children(row.id, added_folder);
    }
  }
  tree.DropEmptyRootFolders();
  return Status::Ok();
}

}  // namespace sylvadex
