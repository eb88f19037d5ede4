// What a site publish plans to do, from the site, the server's manifest and
// its folder listings, with no server: each row is a situation on disk and
// on the server, and the plan expected for it.
#include "publish/publish_plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sylvadex {
namespace {

using ::testing::HasSubstr;

using Names = std::set<std::string>;
using Paths = std::vector<std::string>;

constexpr std::int64_t kTime = 1700000000000000000;

// A site file of `size` bytes whose content is `digest`.
SiteEntry Entry(const std::string& path, char digest, SiteFileRole role = SiteFileRole::kFile,
                std::uint64_t size = 10) {
  SiteEntry entry;
  entry.path = path;
  entry.local_path = "/tree/" + path;
  entry.role = role;
  entry.examined = true;
  entry.size = size;
  entry.modified = kTime;
  entry.sha256 = std::string(64, digest);
  return entry;
}
SiteEntry Page(const std::string& path, char digest) {
  return Entry(path, digest, SiteFileRole::kPage);
}
SiteEntry FirstPage(const std::string& path, char digest) {
  return Entry(path, digest, SiteFileRole::kFirstPage);
}

// What the last publish recorded of a file.
ManifestEntry Sent(char digest, std::uint64_t size = 10) {
  return {size, std::string(64, digest), kTime};
}
// A file whose upload was started but may not have finished.
ManifestEntry Claimed(std::uint64_t size = 10) { return {size, "", ManifestEntry::kUnknownTime}; }
// A file a publish that may not have finished was sending, with its digest.
ManifestEntry Pending(char digest, std::uint64_t size = 10) {
  ManifestEntry entry = Sent(digest, size);
  entry.pending = true;
  return entry;
}

// What a folder listing shows.
ListedEntry File(std::uint64_t size = 10) { return {false, true, true, size}; }
ListedEntry Folder() { return {true, false, false, 0}; }
FolderListing Listing(std::map<std::string, ListedEntry> entries, bool complete = true) {
  return {std::move(entries), complete};
}

// The usual site: the first page, one more page, a picture and its thumbnail.
std::vector<SiteEntry> UsualSite() {
  return {FirstPage("index.html", 'i'), Page("index-2.html", 'p'), Entry("a.jpg", 'a'),
          Entry("index_files/a.jpg", 't')};
}
// The manifest of the usual site sent as it is.
std::map<std::string, ManifestEntry> UsualManifest() {
  return {{"index.html", Sent('i')},
          {"index-2.html", Sent('p')},
          {"a.jpg", Sent('a')},
          {"index_files/a.jpg", Sent('t')}};
}

struct Case {
  const char* name = "";
  // The situation.
  std::vector<SiteEntry> site;
  std::map<std::string, ManifestEntry> manifest;
  bool have_manifest = true;
  bool lines_ignored = false;
  std::map<std::string, Names> listings;  // names alone; from `contents` when not given
  std::map<std::string, FolderListing> contents;
  bool check_copies = false;
  bool overwrite = false;
  // The plan.
  Names to_list;
  std::vector<Paths> waves;
  Paths unchanged;
  Paths removed;
  std::vector<Paths> removal_batches;
  Paths files_to_clear;
  std::vector<FolderToClear> folders_to_clear;
  Paths folders_to_make;
  Paths in_the_way;
  bool refused = false;
  bool nothing_to_do = false;
  bool write_claim = true;
  // Files sent that are claimed with their digest, pending (else with
  // their content unknown).
  Names claimed_pending;
  Paths repaired;
  Paths folders_to_remove;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  {
    Case c;
    c.name = "first publish into an empty folder";
    c.site = UsualSite();
    c.have_manifest = false;
    c.listings = {{"", {}}};
    c.to_list = {"", "index_files/"};
    // Linked files first, then the other pages, then the first page.
    c.waves = {{"a.jpg", "index_files/a.jpg"}, {"index-2.html"}, {"index.html"}};
    c.folders_to_make = {"index_files/"};
    // Sent into a folder that is not there: claimed with its digest.
    c.claimed_pending = {"index_files/a.jpg"};
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "nothing changed";
    c.site = UsualSite();
    c.manifest = UsualManifest();
    c.unchanged = {"index.html", "index-2.html", "a.jpg", "index_files/a.jpg"};
    c.nothing_to_do = true;
    c.write_claim = false;
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "nothing changed, but the manifest had lines ignored";
    c.site = UsualSite();
    c.manifest = UsualManifest();
    c.lines_ignored = true;
    c.unchanged = {"index.html", "index-2.html", "a.jpg", "index_files/a.jpg"};
    c.write_claim = false;
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "a picture and the first page changed";
    c.site = UsualSite();
    c.manifest = UsualManifest();
    c.manifest["a.jpg"] = Sent('x');
    c.manifest["index.html"] = Sent('i', 9);  // same digest, another size
    c.waves = {{"a.jpg"}, {"index.html"}};
    c.unchanged = {"index-2.html", "index_files/a.jpg"};
    // The server holds the old page, of another size: the new one is known
    // by its size once it has arrived. The old picture has the new one's.
    c.claimed_pending = {"index.html"};
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "an upload the last publish may not have finished is sent again";
    c.site = UsualSite();
    c.manifest = UsualManifest();
    c.manifest["index_files/a.jpg"] = Claimed();
    c.waves = {{"index_files/a.jpg"}};
    c.unchanged = {"index.html", "index-2.html", "a.jpg"};
    c.write_claim = false;  // the manifest claims it already
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "files the site no longer has are removed, none of a stranger's";
    c.site = UsualSite();
    c.manifest = UsualManifest();
    c.manifest["old.jpg"] = Sent('o');
    c.manifest["index_files/old.jpg"] = Sent('o');
    // A stranger's file in the folder is not in the manifest: not touched.
    c.listings = {{"", {"index.html", "theirs.html"}}};
    c.unchanged = {"index.html", "index-2.html", "a.jpg", "index_files/a.jpg"};
    c.removed = {"index_files/old.jpg", "old.jpg"};
    c.removal_batches = {{"index_files/old.jpg", "old.jpg"}};
    c.write_claim = false;
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "a new file where a stranger's file stands stops the publish";
    c.site = UsualSite();
    c.site.push_back(Entry("b.jpg", 'b'));
    c.site.push_back(Entry("c.jpg", 'c'));
    c.manifest = UsualManifest();
    c.listings = {{"", {"index.html", "b.jpg", "c.jpg"}}};
    c.to_list = {""};
    c.waves = {{"b.jpg", "c.jpg"}};
    c.unchanged = {"index.html", "index-2.html", "a.jpg", "index_files/a.jpg"};
    c.in_the_way = {"b.jpg", "c.jpg"};
    c.refused = true;
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "with overwrite, a stranger's file is replaced";
    c.site = UsualSite();
    c.site.push_back(Entry("b.jpg", 'b'));
    c.manifest = UsualManifest();
    c.listings = {{"", {"index.html", "b.jpg"}}};
    c.overwrite = true;
    c.to_list = {""};
    c.waves = {{"b.jpg"}};
    c.unchanged = {"index.html", "index-2.html", "a.jpg", "index_files/a.jpg"};
    c.in_the_way = {"b.jpg"};
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "the first page replaces the file of its name: the user named it";
    c.site = {FirstPage("index.html", 'i')};
    c.have_manifest = false;
    c.listings = {{"", {"index.html"}}};
    c.to_list = {""};
    c.waves = {{"index.html"}};
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "a stranger's folder where a new file goes is in the way";
    c.site = {FirstPage("index.html", 'i'), Entry("a", 'a')};
    c.manifest = {{"index.html", Sent('i')}};
    c.listings = {{"", {"index.html", "a"}}};
    c.to_list = {""};
    c.waves = {{"a"}};
    c.unchanged = {"index.html"};
    c.in_the_way = {"a"};
    c.refused = true;
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "our file where the site now needs a folder is removed first";
    c.site = {FirstPage("index.html", 'i'), Entry("a/b.jpg", 'b')};
    c.manifest = {{"index.html", Sent('i')}, {"a", Sent('a')}};
    // "a/" cannot be listed: it is a file.
    c.listings = {{"", {"index.html", "a"}}};
    c.to_list = {"", "a/"};
    c.files_to_clear = {"a"};
    c.folders_to_make = {"a/"};
    c.claimed_pending = {"a/b.jpg"};
    c.waves = {{"a/b.jpg"}};
    c.unchanged = {"index.html"};
    c.removed = {"a"};  // counted, but already gone when the removals run
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "our folder where the site now needs a file is emptied and removed first";
    c.site = {FirstPage("index.html", 'i'), Entry("a", 'a')};
    c.manifest = {{"index.html", Sent('i')},
                  {"a/x.jpg", Sent('x')},
                  {"a/b/y.jpg", Sent('y')},
                  {"a/b/c/z.jpg", Sent('z')},
                  {"ab.jpg", Sent('q')}};
    c.listings = {{"", {"index.html", "a", "ab.jpg"}}};
    c.to_list = {""};
    c.folders_to_clear = {{"a", {"a/b/c/z.jpg", "a/b/y.jpg", "a/x.jpg"}, {"a/b/c", "a/b"}}};
    c.waves = {{"a"}};
    c.unchanged = {"index.html"};
    c.removed = {"a/b/c/z.jpg", "a/b/y.jpg", "a/x.jpg", "ab.jpg"};
    c.removal_batches = {{"ab.jpg"}};
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "our folder already gone from the server needs no clearing";
    c.site = {FirstPage("index.html", 'i'), Entry("a", 'a')};
    c.manifest = {{"index.html", Sent('i')}, {"a/x.jpg", Sent('x')}};
    c.listings = {{"", {"index.html"}}};
    c.to_list = {""};
    c.waves = {{"a"}};
    c.unchanged = {"index.html"};
    c.removed = {"a/x.jpg"};
    c.removal_batches = {{"a/x.jpg"}};
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "a page of the set renamed: the new name sent, the old removed after";
    c.site = {FirstPage("index.html", 'i'), Page("index-two.html", 'p'), Entry("a.jpg", 'a')};
    c.manifest = {{"index.html", Sent('i')}, {"index-2.html", Sent('p')}, {"a.jpg", Sent('a')}};
    c.listings = {{"", {"index.html", "index-2.html", "a.jpg"}}};
    c.to_list = {""};
    c.waves = {{"index-two.html"}};
    c.unchanged = {"index.html", "a.jpg"};
    c.removed = {"index-2.html"};
    c.removal_batches = {{"index-2.html"}};
    cases.push_back(c);
  }
  {
    Case c;
    c.name =
        "the page published under a new remote name: another manifest, "
        "the first site's files are strangers'";
    c.site = {FirstPage("home.html", 'i'), Entry("a.jpg", 'a'), Entry("index_files/a.jpg", 't')};
    c.have_manifest = false;
    c.listings = {{"", {"index.html", "a.jpg", "index_files"}}, {"index_files/", {"a.jpg"}}};
    c.to_list = {"", "index_files/"};
    c.waves = {{"a.jpg", "index_files/a.jpg"}, {"home.html"}};
    c.in_the_way = {"a.jpg", "index_files/a.jpg"};
    c.refused = true;
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "nested folders missing are made outermost first, once each";
    c.site = {FirstPage("index.html", 'i'), Entry("x/y/z.jpg", 'z'), Entry("x/y/w.jpg", 'w'),
              Entry("x/v.jpg", 'v')};
    c.manifest = {{"index.html", Sent('i')}};
    c.listings = {{"", {"index.html"}}};
    c.to_list = {"", "x/", "x/y/"};
    c.waves = {{"x/y/z.jpg", "x/y/w.jpg", "x/v.jpg"}};
    c.unchanged = {"index.html"};
    c.folders_to_make = {"x/", "x/y/"};
    c.claimed_pending = {"x/y/z.jpg", "x/y/w.jpg", "x/v.jpg"};
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "removals go in batches, a cancel heard between them";
    c.site = {FirstPage("index.html", 'i')};
    c.manifest = {{"index.html", Sent('i')}};
    Paths all;
    for (int i = 0; i < 250; ++i) {
      const std::string name = "old/" + std::to_string(1000 + i) + ".jpg";
      c.manifest[name] = Sent('o');
      all.push_back(name);
    }
    c.unchanged = {"index.html"};
    c.removed = all;
    c.removal_batches = {Paths(all.begin(), all.begin() + 100),
                         Paths(all.begin() + 100, all.begin() + 200),
                         Paths(all.begin() + 200, all.end())};
    c.write_claim = false;
    cases.push_back(c);
  }
  // The server's copies checked against the listings.
  {
    Case c;
    c.name = "checked: a file gone from the server and one of another size are sent again";
    c.site = UsualSite();
    c.manifest = UsualManifest();
    c.check_copies = true;
    c.contents = {{"", Listing({{"index.html", File()},
                                {"index-2.html", File()},
                                {"a.jpg", File(7)},
                                {"index_files", Folder()}})},
                  {"index_files/", Listing({})}};
    c.to_list = {"", "index_files/"};
    c.waves = {{"a.jpg", "index_files/a.jpg"}};
    c.unchanged = {"index.html", "index-2.html"};
    c.repaired = {"a.jpg", "index_files/a.jpg"};
    c.claimed_pending = {"a.jpg", "index_files/a.jpg"};
    cases.push_back(c);
    c.name = "checked: a folder gone from the server is made again for its files";
    c.contents = {
        {"", Listing({{"index.html", File()}, {"index-2.html", File()}, {"a.jpg", File()}})}};
    c.waves = {{"index_files/a.jpg"}};
    c.unchanged = {"index.html", "index-2.html", "a.jpg"};
    c.repaired = {"index_files/a.jpg"};
    c.claimed_pending = {"index_files/a.jpg"};
    c.folders_to_make = {"index_files/"};
    cases.push_back(c);
    c.name = "checked: everything in place, nothing to do";
    c.contents = {{"", Listing({{"index.html", File()},
                                {"index-2.html", File()},
                                {"a.jpg", File()},
                                {"index_files", Folder()}})},
                  {"index_files/", Listing({{"a.jpg", File()}})}};
    c.waves = {};
    c.unchanged = {"index.html", "index-2.html", "a.jpg", "index_files/a.jpg"};
    c.repaired = {};
    c.claimed_pending = {};
    c.folders_to_make = {};
    c.nothing_to_do = true;
    c.write_claim = false;
    cases.push_back(c);
    c.name = "checked: a listing not understood whole leaves its files as the manifest says";
    c.contents["index_files/"] = Listing({}, false);
    cases.push_back(c);
    c.name = "not checked: the manifest is taken at its word";
    c.check_copies = false;
    c.contents = {};
    c.to_list = {};
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "after an interruption, the files that arrived are kept and the rest sent";
    c.site = UsualSite();
    c.site.push_back(Entry("b.jpg", 'b'));
    c.manifest = UsualManifest();
    c.manifest["a.jpg"] = Pending('a');
    c.manifest["b.jpg"] = Pending('b');
    c.manifest["index_files/a.jpg"] = Pending('t');
    c.manifest["index.html"] = Claimed();
    c.contents = {{"", Listing({{"index.html", File(4)},
                                {"index-2.html", File()},
                                {"a.jpg", File()},
                                {"b.jpg", File(3)},
                                {".b.jpg.sylvadex-upload", File(3)},
                                {"index_files", Folder()}})}};
    // Only the pending files' folders are listed; "index_files/" could not be.
    c.to_list = {"", "index_files/"};
    c.waves = {{"index_files/a.jpg", "b.jpg"}, {"index.html"}};
    c.unchanged = {"index-2.html", "a.jpg"};
    c.folders_to_make = {"index_files/"};
    c.claimed_pending = {"b.jpg", "index_files/a.jpg", "index.html"};
    cases.push_back(c);
    c.name = "after an interruption, checked: the same";
    c.check_copies = true;
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "a changed file of the size of the server's copy is claimed with content unknown";
    c.site = {FirstPage("index.html", 'i'), Entry("a.jpg", 'a'), Entry("b.jpg", 'b', {}, 12)};
    c.manifest = {{"index.html", Sent('i')}, {"a.jpg", Sent('x')}, {"b.jpg", Sent('y')}};
    c.check_copies = true;
    c.contents = {{"", Listing({{"index.html", File()}, {"a.jpg", File()}, {"b.jpg", File()}})}};
    c.to_list = {""};
    c.waves = {{"a.jpg", "b.jpg"}};
    c.unchanged = {"index.html"};
    c.claimed_pending = {"b.jpg"};
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "checked: folders the removals empty go, deepest first, none holding anything else";
    c.site = {FirstPage("index.html", 'i'), Entry("kept/k.jpg", 'k')};
    c.manifest = {{"index.html", Sent('i')},    {"kept/k.jpg", Sent('k')},
                  {"kept/gone.jpg", Sent('g')}, {"old/a/x.jpg", Sent('x')},
                  {"old/a/y.jpg", Sent('y')},   {"old/b.jpg", Sent('b')},
                  {"mixed/z.jpg", Sent('z')},   {"mixed/sub/w.jpg", Sent('w')}};
    c.check_copies = true;
    c.contents = {
        {"",
         Listing(
             {{"index.html", File()}, {"kept", Folder()}, {"old", Folder()}, {"mixed", Folder()}})},
        {"kept/", Listing({{"k.jpg", File()}, {"gone.jpg", File()}})},
        {"old/", Listing({{"a", Folder()}, {"b.jpg", File()}})},
        {"old/a/", Listing({{"x.jpg", File()}, {"y.jpg", File()}})},
        {"mixed/", Listing({{"z.jpg", File()}, {"sub", Folder()}, {"theirs.txt", File()}})},
        {"mixed/sub/", Listing({{"w.jpg", File()}})}};
    c.to_list = {"", "kept/", "mixed/", "mixed/sub/", "old/", "old/a/"};
    c.unchanged = {"index.html", "kept/k.jpg"};
    c.removed = {"kept/gone.jpg", "mixed/sub/w.jpg", "mixed/z.jpg",
                 "old/a/x.jpg",   "old/a/y.jpg",     "old/b.jpg"};
    c.removal_batches = {c.removed};
    c.folders_to_remove = {"mixed/sub", "old/a", "old"};
    c.write_claim = false;
    cases.push_back(c);
    c.name = "checked: a folder whose listing was not understood whole stays, and those above";
    c.contents["old/a/"] = Listing({{"x.jpg", File()}}, false);
    c.folders_to_remove = {"mixed/sub"};
    cases.push_back(c);
    c.name = "not checked: no folder is removed";
    c.check_copies = false;
    c.contents = {};
    c.to_list = {};
    c.folders_to_remove = {};
    cases.push_back(c);
  }
  return cases;
}

Paths PathsOf(const std::vector<SiteEntry>& entries) {
  Paths paths;
  for (const SiteEntry& entry : entries) paths.push_back(entry.path);
  return paths;
}

TEST(PublishPlan, EachSituationGivesItsPlan) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    RemoteSide remote;
    remote.manifest.files = c.manifest;
    remote.have_manifest = c.have_manifest;
    remote.manifest_lines_ignored = c.lines_ignored;
    remote.listings = c.listings;
    remote.contents = c.contents;
    remote.check_copies = c.check_copies;
    if (c.listings.empty()) {
      for (const auto& [folder, listing] : c.contents) {
        Names& names = remote.listings[folder];
        for (const auto& [name, entry] : listing.entries) names.insert(name);
      }
    }

    EXPECT_EQ(FoldersToList(c.site, remote.manifest, c.check_copies), c.to_list);
    const PublishPlan plan = PlanPublish(c.site, remote, c.overwrite);

    std::vector<Paths> waves;
    for (const std::vector<SiteEntry>& wave : plan.waves) waves.push_back(PathsOf(wave));
    EXPECT_EQ(waves, c.waves);
    EXPECT_EQ(plan.unchanged, c.unchanged);
    EXPECT_EQ(plan.removed, c.removed);
    EXPECT_EQ(plan.removal_batches, c.removal_batches);
    EXPECT_EQ(plan.files_to_clear, c.files_to_clear);
    EXPECT_EQ(plan.folders_to_clear, c.folders_to_clear);
    EXPECT_EQ(plan.folders_to_make, c.folders_to_make);
    EXPECT_EQ(plan.in_the_way, c.in_the_way);
    EXPECT_EQ(plan.refused, c.refused);
    EXPECT_EQ(plan.nothing_to_do, c.nothing_to_do);
    EXPECT_EQ(plan.write_claim, c.write_claim);
    EXPECT_EQ(plan.repaired, c.repaired);
    EXPECT_EQ(plan.folders_to_remove, c.folders_to_remove);

    // The claim is the old manifest plus every file sent, pending with its
    // digest or with its content unknown; the manifest written at the end
    // is the site as sent.
    Manifest claimed = remote.manifest;
    std::uint64_t bytes = 0;
    std::size_t files = 0;
    for (const SiteEntry& entry : c.site) {
      if (std::none_of(c.waves.begin(), c.waves.end(), [&](const Paths& wave) {
            return std::find(wave.begin(), wave.end(), entry.path) != wave.end();
          })) {
        continue;
      }
      if (c.claimed_pending.count(entry.path) != 0) {
        claimed.files[entry.path] = {entry.size, entry.sha256, entry.modified, true};
      } else {
        claimed.files[entry.path] = Claimed(entry.size);
      }
      bytes += entry.size;
      ++files;
    }
    EXPECT_EQ(plan.claimed, claimed);
    EXPECT_EQ(plan.files_to_send, files);
    EXPECT_EQ(plan.bytes_to_send, bytes);
    Manifest published;
    for (const SiteEntry& entry : c.site) {
      published.files[entry.path] = {entry.size, entry.sha256, entry.modified};
    }
    EXPECT_EQ(plan.published, published);
  }
}

// A manifest someone edited to name files outside the remote folder: those
// lines are dropped before the plan is made, so nothing outside is removed,
// and the manifest is written again without them.
TEST(PublishPlan, TamperedManifestLinesAreNeitherRemovedNorKept) {
  const std::string digest(64, 'e');
  const std::string text = "sylvadex site manifest 1\n" + digest + " 10 " + std::to_string(kTime) +
                           " index.html\n" + digest + " 10 - ../outside.html\n" + digest +
                           " 10 - /etc/passwd\n" + digest + " 10 - a/./b.jpg\n" + digest +
                           " 10 - gone.jpg\n";
  RemoteSide remote;
  std::vector<std::string> ignored;
  ASSERT_TRUE(ParseManifest(text, remote.manifest, &ignored).ok());
  remote.have_manifest = true;
  remote.manifest_lines_ignored = !ignored.empty();
  EXPECT_EQ(ignored.size(), 3u);

  const PublishPlan plan = PlanPublish({FirstPage("index.html", 'e')}, remote, false);
  EXPECT_EQ(plan.removed, Paths{"gone.jpg"});
  EXPECT_EQ(plan.removal_batches, std::vector<Paths>{{"gone.jpg"}});
  EXPECT_FALSE(plan.nothing_to_do);
  EXPECT_EQ(plan.published.files.size(), 1u);
  EXPECT_TRUE(plan.waves.empty());

  // Only ignored lines: the manifest is still written again.
  RemoteSide only_ignored = remote;
  only_ignored.manifest.files.erase("gone.jpg");
  EXPECT_FALSE(PlanPublish({FirstPage("index.html", 'e')}, only_ignored, false).nothing_to_do);
  only_ignored.manifest_lines_ignored = false;
  EXPECT_TRUE(PlanPublish({FirstPage("index.html", 'e')}, only_ignored, false).nothing_to_do);
}

TEST(PublishPlan, KnownDigestIsTakenOnlyForTheSameSizeAndTime) {
  Manifest previous;
  previous.files["same.jpg"] = Sent('s');
  previous.files["claimed.jpg"] = Claimed();
  previous.files["unknown-time.jpg"] = {10, std::string(64, 'u'), ManifestEntry::kUnknownTime};
  struct Row {
    const char* path;
    std::uint64_t size;
    std::int64_t modified;
    bool taken;
  };
  const Row rows[] = {
      {"same.jpg", 10, kTime, true},
      {"same.jpg", 11, kTime, false},                                // grew
      {"same.jpg", 10, kTime + 1, false},                            // touched
      {"claimed.jpg", 10, ManifestEntry::kUnknownTime, false},       // content never recorded
      {"unknown-time.jpg", 10, ManifestEntry::kUnknownTime, false},  // time tells nothing
      {"new.jpg", 10, kTime, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.path) + " " + std::to_string(row.size) + " " +
                 std::to_string(row.modified));
    SiteEntry entry = Entry(row.path, 'n', SiteFileRole::kFile, row.size);
    entry.sha256.clear();
    entry.modified = row.modified;
    EXPECT_EQ(TakeKnownDigest(entry, previous), row.taken);
    EXPECT_EQ(entry.sha256, row.taken ? previous.files[row.path].sha256 : "");
  }
}

TEST(PublishPlan, SiteEntriesTakeTheRemoteNameAndLeaveOutWhatAManifestCannotHold) {
  SiteContents site;
  site.left_out = 2;
  site.left_out_example = "../up.jpg";
  const auto file = [](const std::string& path, SiteFileRole role, bool examined) {
    SiteFile f;
    f.relative_path = path;
    f.local_path = "/tree/" + path;
    f.real_path = role == SiteFileRole::kFirstPage ? "" : "/real/" + path;
    f.role = role;
    f.examined = examined;
    f.size = 5;
    f.modified = kTime;
    return f;
  };
  site.files = {
      file("photos.html", SiteFileRole::kFirstPage, false),
      file("photos-2.html", SiteFileRole::kPage, true), file("a\tb.jpg", SiteFileRole::kFile, true),
      file("x\\..\\y.jpg", SiteFileRole::kFile, true), file("c.jpg", SiteFileRole::kFile, true)};

  SiteEntries entries;
  ASSERT_TRUE(SiteEntriesOf(site, "index.html", "/tree/photos.html", entries).ok());
  ASSERT_EQ(PathsOf(entries.files), (Paths{"index.html", "photos-2.html", "c.jpg"}));
  EXPECT_EQ(entries.files[0].local_path, "/tree/photos.html");
  EXPECT_FALSE(entries.files[0].real);
  EXPECT_FALSE(entries.files[0].examined);
  EXPECT_EQ(entries.files[2].local_path, "/real/c.jpg");
  EXPECT_TRUE(entries.files[2].real);
  EXPECT_TRUE(entries.files[2].examined);
  EXPECT_EQ(entries.files[2].size, 5u);
  EXPECT_EQ(entries.left_out, 4u);
  EXPECT_EQ(entries.left_out_example, "../up.jpg");

  // A linked file of the first page's remote name is the page.
  site.files.push_back(file("index.html", SiteFileRole::kFile, true));
  ASSERT_TRUE(SiteEntriesOf(site, "index.html", "/tree/photos.html", entries).ok());
  EXPECT_EQ(entries.files.size(), 3u);

  // The manifest's own name is kept for it.
  site.files.push_back(file(".index.html.sylvadex-manifest", SiteFileRole::kFile, true));
  const Status clash = SiteEntriesOf(site, "index.html", "/tree/photos.html", entries);
  EXPECT_FALSE(clash.ok());
  EXPECT_THAT(clash.message(), HasSubstr("'.index.html.sylvadex-manifest' is part of the site"));

  // A remote name a manifest could not hold is refused, naming it.
  const Status bad = SiteEntriesOf(site, "in\tdex.html", "/tree/photos.html", entries);
  EXPECT_EQ(bad.kind(), StatusKind::kUsage);
  EXPECT_THAT(bad.message(), HasSubstr("'in\tdex.html' cannot be published"));
}

// One file's fate from what the manifest recorded, the site's file and the
// server's copy.
TEST(PublishPlan, EachFileIsSentKeptOrRemovedByWhatIsKnownOfIt) {
  using State = RemoteCopy::State;
  const SiteEntry local = Entry("a.jpg", 'a');
  const ManifestEntry same = Sent('a');
  const ManifestEntry other = Sent('b');
  const ManifestEntry resized = Sent('a', 11);
  const ManifestEntry unknown = Claimed();
  const ManifestEntry pending = Pending('a');
  struct Row {
    const char* name;
    const ManifestEntry* recorded;
    const SiteEntry* local;
    RemoteCopy copy;
    FileAction action;
  };
  const Row rows[] = {
      {"new", nullptr, &local, {State::kMissing, 0}, FileAction::kSend},
      {"new, unlisted", nullptr, &local, {}, FileAction::kSend},
      {"same, there", &same, &local, {State::kPresent, 10}, FileAction::kKeep},
      {"same, unlisted", &same, &local, {}, FileAction::kKeep},
      {"same, gone", &same, &local, {State::kMissing, 0}, FileAction::kResend},
      {"same, shorter there", &same, &local, {State::kPresent, 4}, FileAction::kResend},
      {"same, a folder there", &same, &local, {State::kOther, 0}, FileAction::kResend},
      {"changed", &other, &local, {State::kPresent, 10}, FileAction::kSend},
      {"same digest, other size", &resized, &local, {State::kPresent, 11}, FileAction::kSend},
      {"content unknown", &unknown, &local, {State::kPresent, 10}, FileAction::kSend},
      {"pending, arrived", &pending, &local, {State::kPresent, 10}, FileAction::kKeep},
      {"pending, not arrived", &pending, &local, {State::kMissing, 0}, FileAction::kSend},
      {"pending, part there", &pending, &local, {State::kPresent, 3}, FileAction::kSend},
      {"pending, unlisted", &pending, &local, {}, FileAction::kSend},
      {"gone from the site", &same, nullptr, {State::kPresent, 10}, FileAction::kRemove},
      {"gone from both", &same, nullptr, {State::kMissing, 0}, FileAction::kRemove},
      {"nothing", nullptr, nullptr, {}, FileAction::kNone},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(DecideFile(row.recorded, row.local, row.copy), row.action) << row.name;
  }
}

// Where the listings place a path, with and without the check.
TEST(PublishPlan, RemoteCopyComesFromTheListingOfItsFolder) {
  using State = RemoteCopy::State;
  RemoteSide remote;
  remote.contents = {{"", Listing({{"a.jpg", File(5)}, {"d", Folder()}, {"l", {}}})},
                     {"half/", Listing({{"x.jpg", File()}}, false)},
                     {"sizes/", Listing({{"y.jpg", {false, true, false, 0}}})}};
  for (const auto& [folder, listing] : remote.contents) remote.listings[folder] = {};
  const std::set<std::string> asked = {"", "half/", "sizes/", "gone/"};
  for (bool check : {false, true}) {
    SCOPED_TRACE(check ? "checked" : "not checked");
    remote.check_copies = check;
    EXPECT_EQ(RemoteCopyOf(remote, asked, "a.jpg"), (RemoteCopy{State::kPresent, 5}));
    EXPECT_EQ(RemoteCopyOf(remote, asked, "b.jpg").state, State::kMissing);
    EXPECT_EQ(RemoteCopyOf(remote, asked, "d").state, State::kOther);
    EXPECT_EQ(RemoteCopyOf(remote, asked, "l").state, State::kOther);
    EXPECT_EQ(RemoteCopyOf(remote, asked, "half/x.jpg").state, State::kPresent);
    EXPECT_EQ(RemoteCopyOf(remote, asked, "half/z.jpg").state, State::kUnknown);
    EXPECT_EQ(RemoteCopyOf(remote, asked, "sizes/y.jpg").state, State::kUnknown);
    EXPECT_EQ(RemoteCopyOf(remote, asked, "other/z.jpg").state, State::kUnknown);
    // Asked for and not listed: no such folder.
    EXPECT_EQ(RemoteCopyOf(remote, asked, "gone/z.jpg").state, State::kMissing);
  }
  // A folder whose listing was refused, or lost on the way, may hold the
  // file: nothing says it is missing.
  remote.unreadable = {"gone/"};
  EXPECT_EQ(RemoteCopyOf(remote, asked, "gone/z.jpg").state, State::kUnknown);
  EXPECT_EQ(RemoteCopyOf(remote, asked, "b.jpg").state, State::kMissing);
}

TEST(PublishPlan, ListingsGiveBareNames) {
  EXPECT_EQ(ListedNames("a.jpg\r\nsub/b.jpg\n.\n..\n\nwww/c d.html"),
            (Names{"a.jpg", "b.jpg", "c d.html"}));
  EXPECT_EQ(ListedNames(""), Names{});
  EXPECT_EQ(FoldersOf("a/b/c.jpg"), (Paths{"a/", "a/b/"}));
  EXPECT_EQ(FoldersOf("c.jpg"), Paths{});
}

}  // namespace
}  // namespace sylvadex
