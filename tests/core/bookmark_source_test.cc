// Firefox's places.sqlite read through a private copy: a database made here
// with the tables and columns that matter, one whose newest bookmarks are
// still only in its write-ahead log under an exclusive lock (as Firefox
// keeps it), and files that are no database.

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bookmarks/bookmark_source.h"
#include "os/posix/posix_file_system.h"
#include "tests/core/temp_folder.h"

namespace sylvadex {
namespace {

using testing::ScopedEnvironment;
using testing::TempFolder;

// An open database connection that runs statements or fails the test.
class Database {
 public:
  explicit Database(const std::string& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
  }
  ~Database() { sqlite3_close(db_); }
  void Run(const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error != nullptr ? error : "") << " in " << sql;
    sqlite3_free(error);
  }

 private:
  sqlite3* db_ = nullptr;
};

// The roots as Firefox makes them (titles as current versions store them),
// a toolbar folder whose positions differ from the order of its ids, a
// separator, a tag (a folder under the tags root holding a second row for
// a bookmarked address), and a row whose parent is itself.
constexpr char kPlaces[] = R"(
CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR);
CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER DEFAULT NULL,
  parent INTEGER, position INTEGER, title LONGVARCHAR, keyword_id INTEGER,
  folder_type TEXT, dateAdded INTEGER, lastModified INTEGER, guid TEXT UNIQUE);
INSERT INTO moz_places VALUES (1, 'https://example.org/a', 'page a'),
  (2, 'https://example.org/b?x=1&y=2', 'page b'), (3, 'https://example.org/menu', NULL),
  (4, 'place:sort=8&maxResults=10', NULL), (5, 'https://example.org/loop', NULL);
INSERT INTO moz_bookmarks (id, type, fk, parent, position, title, dateAdded, guid) VALUES
  (1, 2, NULL, 0, 0, '', 1500000000000000, 'root________'),
  (2, 2, NULL, 1, 0, 'menu', 1500000000000000, 'menu________'),
  (3, 2, NULL, 1, 1, 'toolbar', 1500000000000000, 'toolbar_____'),
  (4, 2, NULL, 1, 2, 'tags', 1500000000000000, 'tags________'),
  (5, 2, NULL, 1, 3, 'unfiled', 1500000000000000, 'unfiled_____'),
  (6, 2, NULL, 1, 4, 'mobile', 1500000000000000, 'mobile______'),
  (10, 1, 2, 11, 1, 'Second in Work', 1600000002000000, 'bookmark0010'),
  (11, 2, NULL, 3, 0, 'Work / Play', 1600000000000000, 'folder000011'),
  (12, 1, 1, 11, 0, 'First in Work', 1600000001000000, 'bookmark0012'),
  (13, 3, NULL, 11, 2, NULL, 1600000003000000, 'separator013'),
  (14, 1, 3, 2, 0, 'Smörgåsbord', 1600000004000000, 'bookmark0014'),
  (15, 1, 4, 3, 1, 'Most Visited', 1600000005000000, 'bookmark0015'),
  (16, 2, NULL, 4, 0, 'a tag', 1600000006000000, 'tagfolder016'),
  (17, 1, 1, 16, 0, NULL, 1600000007000000, 'tagentry0017'),
  (18, 1, 5, 18, 0, 'Loop', 1600000008000000, 'loop00000018');
)";

constexpr char kPlacesOutline[] =
    "Bookmarks Menu/\n"
    "  Smörgåsbord <https://example.org/menu>\n"
    "Bookmarks Toolbar/\n"
    "  Work / Play/\n"
    "    First in Work <https://example.org/a>\n"
    "    Second in Work <https://example.org/b?x=1&y=2>\n"
    "    ----\n";

// The tree as one line per node, indented two spaces a level, "----" for a
// separator.
std::string Outline(const BookmarkTree& tree) {
  std::string out;
  std::vector<std::size_t> pending(tree.node(BookmarkTree::kRoot).children.rbegin(),
                                   tree.node(BookmarkTree::kRoot).children.rend());
  while (!pending.empty()) {
    const BookmarkTree::Node& node = tree.node(pending.back());
    pending.pop_back();
    out.append(2 * (node.depth - 1), ' ');
    if (node.is_separator) {
      out += "----\n";
      continue;
    }
    out += node.title;
    out += node.is_folder ? "/\n" : " <" + node.url + ">\n";
    pending.insert(pending.end(), node.children.rbegin(), node.children.rend());
  }
  return out;
}

class PlacesTest : public ::testing::Test {
 protected:
  // The private copies go in a temporary folder of the test's own, to see
  // that they are gone afterwards.
  PlacesTest() : tmpdir_("TMPDIR", temp_.path()) {}

  std::vector<std::string> TemporaryEntries() const {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(temp_.path())) {
      entries.push_back(entry.path().filename().string());
    }
    return entries;
  }

  TempFolder temp_, profile_;
  ScopedEnvironment tmpdir_;
  PosixFileSystem fs_;
};

TEST_F(PlacesTest, RootsFoldersBookmarksAndSeparatorsInPositionOrderWithoutTags) {
  const std::string path = profile_.path() + "/places.sqlite";
  Database(path).Run(kPlaces);
  BookmarkTree tree;
  const Status status = ReadBookmarkFile(fs_, path, tree);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(Outline(tree), kPlacesOutline);
  // dateAdded is in microseconds since 1970.
  const BookmarkTree::Node& work = tree.node(tree.node(tree.node(0).children[1]).children[0]);
  EXPECT_EQ(work.added, 1'600'000'000'000'000'000);
  EXPECT_EQ(TemporaryEntries(), std::vector<std::string>{});
}

TEST_F(PlacesTest, BookmarksStillInTheLogOfALockedDatabaseAreRead) {
  const std::string path = profile_.path() + "/places.sqlite";
  Database(path).Run(kPlaces);
  // Firefox's way: an exclusive lock and a write-ahead log, with what was
  // written last in the log until a checkpoint, which never comes here.
  Database firefox(path);
  firefox.Run(
      "PRAGMA locking_mode = EXCLUSIVE; PRAGMA journal_mode = WAL;"
      "PRAGMA wal_autocheckpoint = 0;"
      "INSERT INTO moz_places VALUES (20, 'https://example.org/new', NULL);"
      "INSERT INTO moz_bookmarks (id, type, fk, parent, position, title, guid) "
      "VALUES (20, 1, 20, 5, 0, 'Only in the log', 'bookmark0020');");
  struct stat log {};
  ASSERT_EQ(::stat((path + "-wal").c_str(), &log), 0);
  ASSERT_GT(log.st_size, 0);

  BookmarkTree tree;
  const Status status = ReadBookmarkFile(fs_, path, tree);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(Outline(tree), std::string(kPlacesOutline) +
                               "Other Bookmarks/\n  Only in the log <https://example.org/new>\n");
  EXPECT_EQ(TemporaryEntries(), std::vector<std::string>{});
}

TEST_F(PlacesTest, FilesThatAreNoPlacesDatabaseGiveAMessage) {
  struct Case {
    const char* name;
    std::string sql;      // run on a new database, or
    std::string content;  // written as the file
    const char* message;
  };
  const Case cases[] = {
      {"garbage after the header", "",
       std::string("SQLite format 3\0", 16) + std::string(5000, 'x'), "file is not a database"},
      {"another program's database", "CREATE TABLE notes (id INTEGER, text TEXT);", "",
       "no such table: moz_bookmarks"},
      {"no root",
       "CREATE TABLE moz_places (id INTEGER, url TEXT);"
       "CREATE TABLE moz_bookmarks (id INTEGER, type INTEGER, fk INTEGER, parent "
       "INTEGER, position INTEGER, title TEXT, dateAdded INTEGER, guid TEXT);",
       "", "it has no bookmarks root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string path = folder.path() + "/places.sqlite";
    if (!c.sql.empty()) {
      Database(path).Run(c.sql);
    } else {
      folder.Write("places.sqlite", c.content);
    }
    BookmarkTree tree;
    const Status status = ReadBookmarkFile(fs_, path, tree);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.message().rfind("'" + path +
                                         "' could not be read as a Firefox bookmarks "
                                         "database: ",
                                     0),
              0u)
        << status.message();
    EXPECT_NE(status.message().find(c.message), std::string::npos) << status.message();
  }
  // A database whose pages are damaged past its first.
  const std::string path = profile_.path() + "/places.sqlite";
  Database(path).Run(kPlaces);
  std::string bytes = testing::ReadWholeFile(path);
  ASSERT_GT(bytes.size(), 4096u);
  for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  profile_.Write("places.sqlite", bytes);
  BookmarkTree tree;
  const Status damaged = ReadBookmarkFile(fs_, path, tree);
  ASSERT_FALSE(damaged.ok());
  EXPECT_NE(damaged.message().find("could not be read as a Firefox bookmarks database: "),
            std::string::npos)
      << damaged.message();
  EXPECT_EQ(TemporaryEntries(), std::vector<std::string>{});
}

// A database made by someone else: its two tables must be tables, a copy
// is bounded in size, and the copy goes whatever ends the read.
TEST_F(PlacesTest, TablesThatAreViewsOrComputeColumnsAreRefusedUnrun) {
  // A view over a query that never ends (and would fill the temporary
  // folder with its sorting), a table that is a view of another, and
  // titles of 2 MB computed afresh for every row read.
  const std::string endless =
      "CREATE VIEW moz_bookmarks AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
      "FROM n) SELECT i AS id, 1 AS type, i AS fk, 0 AS parent, i AS position, "
      "'t' AS title, 0 AS dateAdded, 'root________' AS guid FROM n ORDER BY random();";
  const struct {
    const char* name;
    std::string sql;
    const char* message;
  } cases[] = {
      {"bookmarks an endless view",
       "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url TEXT);" + endless,
       "moz_bookmarks is not a table (it is a view)"},
      {"places a view of a table",
       "CREATE TABLE moz_bookmarks (id INTEGER, type INTEGER, fk INTEGER, parent INTEGER, "
       "position INTEGER, title TEXT, dateAdded INTEGER, guid TEXT);"
       "CREATE TABLE places (id INTEGER PRIMARY KEY, url TEXT);"
       "CREATE VIEW moz_places AS SELECT * FROM places;",
       "moz_places is not a table (it is a view)"},
      {"bookmarks with computed titles",
       "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url TEXT);"
       "CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER, "
       "parent INTEGER, position INTEGER, dateAdded INTEGER, guid TEXT, "
       "title TEXT AS (hex(zeroblob(1000000))));"
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
       "INSERT INTO moz_bookmarks (id, type, fk, parent, position, dateAdded, guid) "
       "SELECT i, 1, NULL, 1, i, 0, CASE i WHEN 1 THEN 'root________' END FROM n;",
       "moz_bookmarks has computed columns, which Firefox's has not"},
      {"places a virtual table",
       "CREATE TABLE moz_bookmarks (id INTEGER, type INTEGER, fk INTEGER, parent INTEGER, "
       "position INTEGER, title TEXT, dateAdded INTEGER, guid TEXT);"
       "CREATE VIRTUAL TABLE moz_places USING fts5(url);",
       "moz_places is not a table (it is a virtual table)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = profile_.path() + "/" + c.name + ".sqlite";
    Database(path).Run(c.sql);
    BookmarkTree tree;
    const Status status = ReadBookmarkFile(fs_, path, tree);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.message(), "'" + path +
                                    "' could not be read as a Firefox bookmarks "
                                    "database: " +
                                    c.message + ".");
    EXPECT_EQ(TemporaryEntries(), std::vector<std::string>{});
  }
}

TEST_F(PlacesTest, ADatabaseOverTheSizeLimitIsRefusedUncopied) {
  // A database grown sparse to 3 GB: it takes no room, but a copy would.
  const std::string path = profile_.path() + "/places.sqlite";
  Database(path).Run(kPlaces);
  std::filesystem::resize_file(path, std::uint64_t{3} << 30);
  BookmarkTree tree;
  const Status status = ReadBookmarkFile(fs_, path, tree);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(), "'" + path +
                                  "' is too large to be read as a Firefox bookmarks "
                                  "database: it is 3072 MB, over 512 MB.");
  EXPECT_EQ(TemporaryEntries(), std::vector<std::string>{});
}

TEST_F(PlacesTest, ACancelStopsTheReadAndTheCopyGoes) {
  const std::string path = profile_.path() + "/places.sqlite";
  Database(path).Run(kPlaces);
  const std::atomic<bool> cancel{true};
  BookmarkTree tree;
  const Status status = ReadBookmarkFile(fs_, path, tree, &cancel);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(), "'" + path + "' was not read: cancelled.");
  EXPECT_EQ(tree.size(), 1u);
  EXPECT_EQ(TemporaryEntries(), std::vector<std::string>{});
}

// A file system that stops the program with SIGTERM as it reads `path` a
// second time (the first read tells what kind of file it is).
class SignalOnSecondRead final : public FileSystem {
 public:
  explicit SignalOnSecondRead(std::string path) : path_(std::move(path)) {}
  Status List(const std::string& path, Listing& listing) override {
    return real_.List(path, listing);
  }
  Status ReadFile(const std::string& path, const ChunkSink& sink,
                  std::uint64_t max_bytes) override {
    const bool signal = path == path_ && ++reads_ == 2;
    return real_.ReadFile(
        path,
        [&](std::string_view chunk) {
          sink(chunk);
          if (signal) ::raise(SIGTERM);
        },
        max_bytes);
  }
  Status Examine(const std::string& path, FileDetails& details) override {
    return real_.Examine(path, details);
  }
  Status Remove(const std::string& path) override { return real_.Remove(path); }
  std::string AbsolutePath(const std::string& path) override { return real_.AbsolutePath(path); }
  Status CreateFileAtomically(const std::string& path, std::unique_ptr<AtomicFile>& file) override {
    return real_.CreateFileAtomically(path, file);
  }

 private:
  PosixFileSystem real_;
  std::string path_;
  int reads_ = 0;
};

TEST_F(PlacesTest, ASignalThatEndsTheProgramRemovesTheCopy) {
  const std::string path = profile_.path() + "/places.sqlite";
  Database(path).Run(kPlaces);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // As the window has it: a signal ends the program at once.
    RemoveUnfinishedFilesOnSignal();
    SignalOnSecondRead fs(path);
    BookmarkTree tree;
    static_cast<void>(ReadBookmarkFile(fs, path, tree));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_EQ(TemporaryEntries(), std::vector<std::string>{});
}

TEST(BookmarkSource, OnlyAFileNamesABookmarkFile) {
  TempFolder folder;
  PosixFileSystem fs;
  EXPECT_TRUE(NamesBookmarkFile(fs, folder.Write("bookmarks.html", "x")));
  EXPECT_FALSE(NamesBookmarkFile(fs, folder.path()));
  EXPECT_FALSE(NamesBookmarkFile(fs, folder.path() + "/missing"));
  EXPECT_FALSE(NamesBookmarkFile(fs, ""));
}

}  // namespace
}  // namespace sylvadex
