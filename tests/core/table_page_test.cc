// A table-layout page of a tree of awkward names, built with the real file
// system and thumbnail maker, as a browser sees it: every link and every
// thumbnail must lead to a file, and no name may turn into markup.

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/names.h"
#include "pages/name_index.h"
#include "pages/page_builder.h"
#include "pages/table_layout.h"
#include "os/posix/posix_file_system.h"
#include "thumbnails/vips_thumbnailer.h"
#include "tests/core/rendered_document.h"
#include "tests/core/temp_folder.h"

namespace sylvadex {
namespace {

using testing::RenderedDocument;
using testing::TempFolder;
using testing::Unescaped;

const std::string kPhotos = std::string(SYLVADEX_SOURCE_DIR) + "/examples/Photos/";

std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

struct PageCheck {
  std::size_t local_links = 0;
  std::size_t thumbnails = 0;
  std::size_t srcsets = 0;
  std::vector<std::string> missing;
};

PageCheck CheckLinks(const std::string& document, const std::string& page_folder) {
  PageCheck check;
  static const std::regex attribute(R"re(\b(href|src)="([^"]*)")re");
  for (auto it = std::sregex_iterator(document.begin(), document.end(), attribute);
       it != std::sregex_iterator(); ++it) {
    const std::string target = Unescaped((*it)[2]);
    if (target.empty() || target.rfind("http", 0) == 0 || target[0] == '#') continue;
    ++check.local_links;
    if ((*it)[1] == "src" && target.find("_files/") != std::string::npos) ++check.thumbnails;
    const std::string path = page_folder + "/" + PercentDecoded(target);
    if (!std::filesystem::exists(path)) check.missing.push_back(target);
  }
  // The copies at twice the size a dense screen loads instead.
  static const std::regex srcset(R"re(\bsrcset="([^"]*)")re");
  static const std::regex candidate(R"re(\s*([^\s,]+) 1x, ([^\s,]+) 2x\s*)re");
  for (auto it = std::sregex_iterator(document.begin(), document.end(), srcset);
       it != std::sregex_iterator(); ++it) {
    ++check.srcsets;
    std::smatch parts;
    const std::string value = Unescaped((*it)[1]);
    if (!std::regex_match(value, parts, candidate)) {
      check.missing.push_back("srcset " + value);
      continue;
    }
    for (int i = 1; i <= 2; ++i) {
      if (!std::filesystem::exists(page_folder + "/" + PercentDecoded(parts[i]))) {
        check.missing.push_back(parts[i]);
      }
    }
  }
  return check;
}

TEST(TablePage, EveryLinkAndThumbnailLeadsToAFileWhereverThePageIs) {
  TempFolder folder;
  const std::string tree = folder.MakeFolder("Trips & More");
  folder.MakeFolder("Trips & More/Day #1");
  folder.MakeFolder("out");
  namespace fs = std::filesystem;
  fs::copy_file(kPhotos + "Coast/Dunes at noon.jpg", tree + "/Day #1/50% off.jpg");
  fs::copy_file(kPhotos + "Coast/Night #2.png", tree + "/caf\xC3\xA9 \xFF.png");
  fs::copy_file(kPhotos + "Garden & Pond/Old oak.webp",
                tree + "/x\"><img src=y onerror=alert(1)>.webp");
  fs::copy_file(kPhotos + "Garden & Pond/Rose 100%.gif", tree + "/Day #1/rose.gif");
  folder.Write("Trips & More/notes 1 & 2.txt", "notes");
  folder.Write("Trips & More/Day #1/Site.url", "URL=https://example.org/?a=1&b=2\r\n");
  folder.Write("Trips & More/broken.jpg", "not a picture");

  for (const std::string& out : {folder.path() + "/out/pics.html", tree + "/index.html"}) {
    SCOPED_TRACE(out);
    Fields fields;
    fields.title = "Trips";
    fields.start_path = tree;
    fields.out_filename = out;
    fields.tables = true;
    fields.background_pic.clear();
    fields.background_sound.clear();
    PosixFileSystem posix;
    VipsThumbnailer thumbnailer(ThumbnailFolder(out), 120);
    BuildControl control;
    control.thumbnailer = &thumbnailer;
    WalkCounts counts;
    ASSERT_TRUE(BuildPages(fields, std::tm{}, posix, counts, control).ok());
    EXPECT_EQ(counts.pictures, 4u);
    ASSERT_EQ(counts.warnings.size(), 1u);
    EXPECT_NE(counts.warnings[0].find("broken.jpg"), std::string::npos);

    const std::string document = RenderedDocument(out);
    if (document.empty()) GTEST_SKIP() << "no chromium to render the page";
    const PageCheck check = CheckLinks(document, fs::path(out).parent_path().string());
    EXPECT_TRUE(check.missing.empty()) << ::testing::PrintToString(check.missing);
    EXPECT_EQ(check.thumbnails, 4u);
    EXPECT_EQ(check.srcsets, 4u) << "each picture is larger than the thumbnail: each has a copy";
    EXPECT_GE(check.local_links, 4u + 4u + 2u);  // thumbnails, pictures, files
    // The hostile name is text, not an element: the only img elements are
    // the four thumbnails, and no attribute runs script.
    EXPECT_EQ(document.find("onerror=\""), std::string::npos);
    std::size_t images = 0;
    for (auto at = document.find("<img"); at != std::string::npos;
         at = document.find("<img", at + 1)) {
      ++images;
    }
    EXPECT_EQ(images, 4u);
    // The page's own files are not listed.
    EXPECT_EQ(document.find(">index.html<"), std::string::npos);
    EXPECT_EQ(document.find("index_files</summary"), std::string::npos);
  }
}

// Pages written inside the tree they list: a rebuild of the unchanged tree
// writes the same bytes, so publishing has nothing to send. The build's own
// pages and thumbnails, and the background beside the page, are neither
// listed nor counted.
TEST(TablePage, RebuildInsideTheTreeWritesTheSamePages) {
  TempFolder folder;
  const std::string tree = folder.path() + "/Photos";
  std::filesystem::copy(kPhotos, tree, std::filesystem::copy_options::recursive);
  std::filesystem::copy_file(std::string(SYLVADEX_SOURCE_DIR) + "/examples/aged-paper.jpg",
                             tree + "/aged-paper.jpg");
  Fields fields;
  fields.background_pic = "aged-paper.jpg";
  fields.start_path = tree;
  fields.out_filename = tree + "/index.html";
  fields.tables = true;
  fields.paginate = true;
  fields.pictures_per_page = "2";
  fields.as_of = false;
  std::vector<std::string> builds;
  for (int build = 0; build < 2; ++build) {
    PosixFileSystem posix;
    VipsThumbnailer thumbnailer(ThumbnailFolder(fields.out_filename), 64);
    BuildControl control;
    control.thumbnailer = &thumbnailer;
    WalkCounts counts;
    ASSERT_TRUE(BuildPages(fields, std::tm{}, posix, counts, control).ok());
    builds.push_back(testing::ReadWholeFile(tree + "/index.html") +
                     testing::ReadWholeFile(tree + "/index-2.html"));
  }
  EXPECT_EQ(builds[1], builds[0]);
  EXPECT_EQ(builds[1].find(">index-2.html<"), std::string::npos);
  EXPECT_EQ(builds[1].find(">aged-paper.jpg<"), std::string::npos);
  EXPECT_NE(builds[1].find("url(\"aged-paper.jpg\")"), std::string::npos);
  EXPECT_NE(
      builds[1].find("<span class=\"name\">Photos</span> <span class=\"counts\">2 folders</span>"),
      std::string::npos);
}

ItemEvent Link(const std::string& folder, const std::string& title, const std::string& address) {
  ItemEvent item;
  item.kind = ItemKind::kShortcut;
  item.name = title + ".url";
  item.title = title;
  item.path = item.absolute_path = folder + "/" + item.name;
  item.addresses = {address};
  return item;
}

// The names of the table rows the filter left showing, in page order.
std::vector<std::string> ShownRows(const std::string& document) {
  static const std::regex row(R"re(<tr( hidden="")?><td>(?:<a href="[^"]*">)?([^<]*))re");
  std::vector<std::string> shown;
  for (auto it = std::sregex_iterator(document.begin(), document.end(), row);
       it != std::sregex_iterator(); ++it) {
    if (!(*it)[1].matched) shown.push_back(Unescaped((*it)[2]));
  }
  return shown;
}

// The fields of a table-layout page titled `title`, without the default
// background and sound.
Fields TableFields(const std::string& title) {
  Fields fields;
  fields.title = title;
  fields.tables = true;
  fields.background_pic.clear();
  fields.background_sound.clear();
  return fields;
}

// The filter box of a page after a link check, as a browser runs its script:
// the text typed matches a row's name, its address's host or its link
// status, in any case; a folder whose rows all went stays hidden.
TEST(TablePage, TheFilterMatchesNamesHostsAndLinkStatus) {
  if (!testing::HaveChromium()) GTEST_SKIP() << "no chromium to run the page's script";
  LinkResult dead;
  dead.status = LinkStatus::kDead;
  dead.code = "404";
  LinkResult ok;
  ok.status = LinkStatus::kOk;
  ok.code = "200";
  const LinkHealth health = {{"http://gone.example/x", dead},
                             {"https://docs.example/", ok},
                             {"http://far.example/", dead}};
  Fields fields = TableFields("Links");
  std::string body;
  TableLayout layout(fields, std::tm{}, "/w", "page_files/", body, &health);
  FolderEvent top;
  top.name = "Links";
  top.path = top.absolute_path = "/w/Links";
  top.files = 1;
  top.shortcuts = 2;
  top.subfolders = 1;
  FolderEvent sub;
  sub.name = "Sub";
  sub.path = sub.absolute_path = "/w/Links/Sub";
  sub.shortcuts = 1;
  ItemEvent file;
  file.kind = ItemKind::kFile;
  file.name = "plan.pdf";
  file.path = file.absolute_path = "/w/Links/plan.pdf";
  ASSERT_TRUE(layout.Body().BeginFolder(top).ok());
  ASSERT_TRUE(layout.Body().Item(file).ok());
  ASSERT_TRUE(layout.Body().Item(Link("/w/Links", "Old news", "http://gone.example/x")).ok());
  ASSERT_TRUE(layout.Body().Item(Link("/w/Links", "Manual", "https://docs.example/")).ok());
  ASSERT_TRUE(layout.Body().BeginFolder(sub).ok());
  ASSERT_TRUE(layout.Body().Item(Link("/w/Links/Sub", "Far away", "http://far.example/")).ok());
  ASSERT_TRUE(layout.Body().EndFolder().ok());
  ASSERT_TRUE(layout.Body().EndFolder().ok());
  const std::string page = layout.Head(PageInfo{}) + body + layout.Tail(PageInfo{});
  const std::string input = "id=\"filter\" autocomplete=\"off\"";
  ASSERT_NE(page.find(input), std::string::npos);

  struct Case {
    const char* typed;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"", {"plan.pdf", "Old news", "Manual", "Far away"}},
      {"dead", {"Old news", "Far away"}},
      {"DOCS.example", {"Manual"}},
      {"ok", {"Manual"}},
      {"plan", {"plan.pdf"}},
      {"far.example", {"Far away"}},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The page as it is once the text has been typed: the script filters
    // what the box holds as it starts.
    std::string typed = page;
    typed.insert(typed.find(input) + input.size(), std::string(" value=\"") + c.typed + "\"");
    const std::string document = RenderedDocument(folder.Write("page.html", typed));
    ASSERT_FALSE(document.empty());
    EXPECT_EQ(ShownRows(document), c.shown) << document;
    // The sub-folder's section goes with its last row.
    const bool far_shown = std::find(c.shown.begin(), c.shown.end(), "Far away") != c.shown.end();
    static const std::regex hidden_section(R"re(<details[^>]* hidden="")re");
    EXPECT_EQ(!std::regex_search(document, hidden_section), far_shown);
  }
}

FolderEvent Folder(const std::string& path, std::size_t depth) {
  FolderEvent folder;
  folder.path = folder.absolute_path = path;
  folder.name = path.substr(path.rfind('/') + 1);
  folder.depth = depth;
  return folder;
}

ItemEvent File(const std::string& path) {
  ItemEvent file;
  file.kind = ItemKind::kFile;
  file.path = file.absolute_path = path;
  file.name = path.substr(path.rfind('/') + 1);
  return file;
}

// A page of a small tree of Swiss trips, with the names a user types in
// their own spelling: a folder and a file with accents, one of them
// decomposed as a Mac writes names.
//
//   Trips: plan.pdf
//     Zürich: hotel.txt
//       Altstadt: map.pdf
//     Bern: Café.txt, Münster.txt (decomposed)
std::string TripsPage() {
  Fields fields = TableFields("Trips");
  std::string body;
  TableLayout layout(fields, std::tm{}, "/w", "page_files/", body);
  WalkSink& sink = layout.Body();
  const std::string zurich = "/w/Trips/Z\xC3\xBCrich";
  EXPECT_TRUE(sink.BeginFolder(Folder("/w/Trips", 0)).ok());
  EXPECT_TRUE(sink.Item(File("/w/Trips/plan.pdf")).ok());
  EXPECT_TRUE(sink.BeginFolder(Folder(zurich, 1)).ok());
  EXPECT_TRUE(sink.Item(File(zurich + "/hotel.txt")).ok());
  EXPECT_TRUE(sink.BeginFolder(Folder(zurich + "/Altstadt", 2)).ok());
  EXPECT_TRUE(sink.Item(File(zurich + "/Altstadt/map.pdf")).ok());
  EXPECT_TRUE(sink.EndFolder().ok());
  EXPECT_TRUE(sink.EndFolder().ok());
  EXPECT_TRUE(sink.BeginFolder(Folder("/w/Trips/Bern", 1)).ok());
  EXPECT_TRUE(sink.Item(File("/w/Trips/Bern/Caf\xC3\xA9.txt")).ok());
  EXPECT_TRUE(sink.Item(File("/w/Trips/Bern/Mu\xCC\x88nster.txt")).ok());
  EXPECT_TRUE(sink.EndFolder().ok());
  EXPECT_TRUE(sink.EndFolder().ok());
  return layout.Head(PageInfo{}) + body + layout.Tail(PageInfo{});
}

// The page with `typed` in the filter box as the page loads: the script
// filters what the box holds as it starts.
std::string Typed(std::string page, const std::string& typed) {
  const std::string input = "id=\"filter\" autocomplete=\"off\"";
  const std::size_t at = page.find(input);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) page.insert(at + input.size(), " value=\"" + typed + "\"");
  return page;
}

// Each folder's section as "name" when it shows open, "name (closed)" when
// it shows closed, in page order; hidden ones are left out.
std::vector<std::string> ShownSections(const std::string& document) {
  static const std::regex section(
      R"re(<details([^>]*)>\s*<summary><h\d><span class="name">([^<]*)</span>)re");
  std::vector<std::string> shown;
  for (auto it = std::sregex_iterator(document.begin(), document.end(), section);
       it != std::sregex_iterator(); ++it) {
    const std::string attributes = (*it)[1];
    if (attributes.find(" hidden=") != std::string::npos) continue;
    const bool open = attributes.find(" open=") != std::string::npos;
    shown.push_back(Unescaped((*it)[2]) + (open ? "" : " (closed)"));
  }
  return shown;
}

// What the filter's status line says.
std::string FilterStatus(const std::string& document) {
  static const std::regex status(R"re(<p id="filter-status" role="status">([^<]*)</p>)re");
  std::smatch match;
  if (!std::regex_search(document, match, status)) return "(no status line)";
  return Unescaped(match[1]);
}

// The filter's list of matches on other pages: each link as "text -> href".
std::vector<std::string> ElsewhereLinks(const std::string& document) {
  static const std::regex link(R"re(<li><a href="([^"]*)">([^<]*)</a></li>)re");
  std::vector<std::string> links;
  for (auto it = std::sregex_iterator(document.begin(), document.end(), link);
       it != std::sregex_iterator(); ++it) {
    links.push_back(Unescaped((*it)[2]) + " -> " + Unescaped((*it)[1]));
  }
  return links;
}

// A folder's name matches as a file's does, and shows the folder with all
// it holds; case and accents do not count, on either side; when nothing is
// left the status line says so.
TEST(TablePage, TheFilterMatchesFolderNamesIgnoringCaseAndAccentsAndSaysWhenNothingMatches) {
  if (!testing::HaveChromium()) GTEST_SKIP() << "no chromium to run the page's script";
  const std::string page = TripsPage();
  const std::string cafe = "Caf\xC3\xA9.txt", munster = "Mu\xCC\x88nster.txt";
  const std::string zurich = "Z\xC3\xBCrich";
  struct Case {
    std::string typed;
    std::vector<std::string> rows;
    std::vector<std::string> sections;
    std::string status;
  };
  const std::vector<std::string> all_sections = {"Trips", zurich, "Altstadt", "Bern"};
  const std::vector<Case> cases = {
      {"", {"plan.pdf", "hotel.txt", "map.pdf", cafe, munster}, all_sections, ""},
      {zurich, {"hotel.txt", "map.pdf"}, {"Trips", zurich, "Altstadt"}, ""},
      {"zurich", {"hotel.txt", "map.pdf"}, {"Trips", zurich, "Altstadt"}, ""},
      {"ZURICH", {"hotel.txt", "map.pdf"}, {"Trips", zurich, "Altstadt"}, ""},
      {"altstadt", {"map.pdf"}, {"Trips", zurich, "Altstadt"}, ""},
      {"trips", {"plan.pdf", "hotel.txt", "map.pdf", cafe, munster}, all_sections, ""},
      {"cafe", {cafe}, {"Trips", "Bern"}, ""},
      {"CAF\xC3\x89", {cafe}, {"Trips", "Bern"}, ""},
      {"m\xC3\xBCnster", {munster}, {"Trips", "Bern"}, ""},  // composed, the name is not
      {"  hotel ", {"hotel.txt"}, {"Trips", zurich}, ""},
      {"xyz", {}, {}, "No names match \"xyz\"."},
      {"zurich.txt", {}, {}, "No names match \"zurich.txt\"."},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string document = RenderedDocument(folder.Write("page.html", Typed(page, c.typed)));
    ASSERT_FALSE(document.empty());
    EXPECT_EQ(ShownRows(document), c.rows);
    EXPECT_EQ(ShownSections(document), c.sections);
    EXPECT_EQ(FilterStatus(document), c.status);
  }
}

// Filtering opens the sections it shows; clearing the box closes again
// those the user had closed, and leaves open those that were open.
TEST(TablePage, ClearingTheFilterGivesTheFoldersTheirOpenStateBack) {
  if (!testing::HaveChromium()) GTEST_SKIP() << "no chromium to run the page's script";
  std::string page = TripsPage();
  // The user closes Altstadt and Bern, types "map", then clears the box.
  const std::string user = R"js(<script>
(function () {
  var sections = document.querySelectorAll("details");
  sections[2].open = false;
  sections[3].open = false;
  var input = document.getElementById("filter");
  input.value = "map";
  input.dispatchEvent(new Event("input"));
  var during = [];
  for (var i = 0; i < sections.length; i++) {
    during.push((sections[i].hidden ? "hidden " : "") + (sections[i].open ? "open" : "closed"));
  }
  document.body.setAttribute("data-during", during.join(","));
  input.value = "";
  input.dispatchEvent(new Event("input"));
})();
</script>
)js";
  page.insert(page.rfind("</body>"), user);
  TempFolder folder;
  const std::string document = RenderedDocument(folder.Write("page.html", page));
  ASSERT_FALSE(document.empty());
  EXPECT_NE(document.find("data-during=\"open,open,open,hidden closed\""), std::string::npos)
      << document;
  EXPECT_EQ(
      ShownSections(document),
      (std::vector<std::string>{"Trips", "Z\xC3\xBCrich", "Altstadt (closed)", "Bern (closed)"}));
  EXPECT_EQ(ShownRows(document).size(), 5u);
  EXPECT_EQ(FilterStatus(document), "");
}

// The pages of a set share an index of their names: the filter on one page
// lists what matches on the others, as links to the page and to the row,
// picture or folder there.
TEST(TablePage, TheFilterFindsNamesOnTheOtherPagesOfTheSet) {
  if (!testing::HaveChromium()) GTEST_SKIP() << "no chromium to run the page's script";
  TempFolder folder;
  const std::string zurich = "Z\xC3\xBCrich";
  folder.Write("tree/notes.txt");
  folder.Write("tree/Bern/Bear pit.jpg", "not read");
  folder.Write("tree/Bern/Clock.jpg", "not read");
  folder.Write("tree/" + zurich + "/Lake.jpg", "not read");
  folder.Write("tree/" + zurich + "/Old town.jpg", "not read");
  const std::string site = folder.MakeFolder("site");
  Fields fields;
  fields.title = "Trips";
  fields.start_path = folder.path() + "/tree";
  fields.out_filename = site + "/index.html";
  fields.tables = true;
  fields.paginate = true;
  fields.pictures_per_page = "2";
  fields.background_pic.clear();
  fields.background_sound.clear();
  PosixFileSystem posix;
  WalkCounts counts;
  ASSERT_TRUE(BuildPages(fields, std::tm{}, posix, counts, BuildControl{}).ok());
  ASSERT_EQ(counts.pages, 2u);
  const std::string first = testing::ReadWholeFile(site + "/index.html");
  const std::string second = testing::ReadWholeFile(site + "/index-2.html");

  // The element a link leads to on its page: its id's element's start, up to
  // the name it shows.
  const auto target_holds = [&](const std::string& link, const std::string& name) {
    const std::size_t hash = link.find('#');
    const std::string page = link.substr(link.find(" -> ") + 4, hash - link.find(" -> ") - 4);
    const std::string& text = page == "index.html" ? first : second;
    const std::size_t at = text.find(" id=\"" + link.substr(hash + 1) + "\"");
    return at != std::string::npos && text.find(name, at) - at < 200;
  };

  struct Case {
    const char* on;  // the page filtered
    std::string typed;
    std::string status;
    std::vector<std::string> links;  // "text -> page#"
    std::string name_there;          // the name the links' targets show, as written
  };
  const std::vector<Case> cases = {
      {"index.html",
       "zurich",
       "No names on this page match \"zurich\". On other pages:",
       {zurich + " (folder) on page 2 -> index-2.html#"},
       "Z&#252;rich"},
      {"index.html",
       "LAKE",
       "No names on this page match \"LAKE\". On other pages:",
       {"Lake.jpg on page 2 -> index-2.html#"},
       "Lake.jpg"},
      {"index-2.html",
       "bear",
       "No names on this page match \"bear\". On other pages:",
       {"Bear pit.jpg on page 1 -> index.html#"},
       "Bear pit.jpg"},
      {"index-2.html",
       "o",
       "Also on other pages:",
       {"notes.txt on page 1 -> index.html#", "Clock.jpg on page 1 -> index.html#"},
       ""},
      {"index.html", "nowhere", "No names match \"nowhere\".", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.on) + ": " + c.typed);
    const std::string& page = std::string(c.on) == "index.html" ? first : second;
    const std::string document =
        RenderedDocument(folder.Write(std::string("site/typed-") + c.on, Typed(page, c.typed)));
    ASSERT_FALSE(document.empty());
    EXPECT_EQ(FilterStatus(document), c.status);
    std::vector<std::string> links = ElsewhereLinks(document);
    ASSERT_EQ(links.size(), c.links.size()) << ::testing::PrintToString(links);
    for (std::size_t i = 0; i < links.size(); ++i) {
      EXPECT_EQ(links[i].substr(0, links[i].find('#') + 1), c.links[i]);
      if (!c.name_there.empty()) {
        EXPECT_TRUE(target_holds(links[i], c.name_there)) << links[i];
      }
    }
  }
}

// Measures the page as the browser laid it out and writes what it found
// into the document, where the serialized DOM carries it out: one line per
// file row (name, size and modified cells: left, right and top edges in CSS
// pixels, and the label before the modified cell), and the viewport's width
// against the widths the document and each table box scroll to.
constexpr std::string_view kMeasure = R"js(<script>
(function () {
  var lines = ["viewport " + document.documentElement.clientWidth + " " +
               document.documentElement.scrollWidth];
  var boxes = document.querySelectorAll(".files");
  for (var i = 0; i < boxes.length; i++) {
    lines.push("box " + boxes[i].clientWidth + " " + boxes[i].scrollWidth);
  }
  var rows = document.querySelectorAll("tbody tr");
  for (var j = 0; j < rows.length; j++) {
    var line = "row";
    for (var k = 0; k < 3; k++) {
      var r = rows[j].cells[k].getBoundingClientRect();
      line += " " + Math.round(r.left) + " " + Math.round(r.right) + " " + Math.round(r.top);
    }
    var label = getComputedStyle(rows[j].cells[2], "::before").content;
    lines.push(line + " " + (label.indexOf("Modified") >= 0 ? "labelled" : "bare"));
  }
  var out = document.createElement("pre");
  out.id = "geometry";
  out.textContent = lines.join("\n");
  document.body.appendChild(out);
})();
</script>
)js";

struct Box {
  int left = 0, right = 0, top = 0;
};

struct RowGeometry {
  Box name, size, modified;
  bool labelled = false;
};

struct Geometry {
  int viewport = 0;
  int scroll_width = 0;
  std::vector<std::pair<int, int>> boxes;  // client and scroll widths of each table's box
  std::vector<RowGeometry> rows;
};

Geometry ReadGeometry(const std::string& document) {
  Geometry geometry;
  const std::string_view open = "<pre id=\"geometry\">";
  const auto start = document.find(open);
  if (start == std::string::npos) return geometry;
  const auto text = start + open.size();
  std::istringstream lines(document.substr(text, document.find("</pre>", text) - text));
  std::string word;
  while (lines >> word) {
    if (word == "viewport") {
      lines >> geometry.viewport >> geometry.scroll_width;
    } else if (word == "box") {
      std::pair<int, int> box;
      lines >> box.first >> box.second;
      geometry.boxes.push_back(box);
    } else if (word == "row") {
      RowGeometry row;
      for (Box* cell : {&row.name, &row.size, &row.modified}) {
        lines >> cell->left >> cell->right >> cell->top;
      }
      lines >> word;
      row.labelled = word == "labelled";
      geometry.rows.push_back(row);
    }
  }
  return geometry;
}

// On a phone the file table's rows become stacked blocks: the name takes
// the whole line, the size and modified time follow below it with their
// labels, and nothing is cut off or scrolls sideways. A wide window keeps
// the plain table, each row on one line.
TEST(TablePage, FileRowsStackOnANarrowScreenAndStayARowOnAWideOne) {
  if (!testing::HaveChromium()) GTEST_SKIP() << "no chromium to lay out the page";
  Fields fields = TableFields("Holiday");
  fields.as_of = false;
  std::string body;
  TableLayout layout(fields, std::tm{}, "/w", "page_files/", body, nullptr);
  FolderEvent top;
  top.name = "Holiday";
  top.path = top.absolute_path = "/w/Holiday";
  top.files = 2;
  top.subfolders = 1;
  FolderEvent sub;
  sub.name = "Day one at the lake";
  sub.path = sub.absolute_path = "/w/Holiday/Day one at the lake";
  sub.files = 1;
  sub.pictures = 1;
  const auto file = [](const std::string& folder, const std::string& name, std::uint64_t size) {
    ItemEvent item;
    item.kind = ItemKind::kFile;
    item.name = name;
    item.path = item.absolute_path = folder + "/" + name;
    item.has_details = true;
    item.size = size;
    item.modified = 1'797'430'350'000'000'000;
    return item;
  };
  ItemEvent picture = file(sub.path, "Sunset over the water.jpg", 4'200'000);
  picture.kind = ItemKind::kPicture;
  picture.thumbnail = Thumbnail{"0123456789abcdef.jpg", 240, 180, "0123456789abcdef-2x.jpg"};
  ASSERT_TRUE(layout.Body().BeginFolder(top).ok());
  ASSERT_TRUE(layout.Body().Item(file(top.path, "Packing list.txt", 2'345)).ok());
  ASSERT_TRUE(layout.Body()
                  .Item(file(top.path, "Family reunion at the lake house, summer 2026 (notes).pdf",
                             123'456))
                  .ok());
  ASSERT_TRUE(layout.Body().BeginFolder(sub).ok());
  ASSERT_TRUE(layout.Body()
                  .Item(file(sub.path, "IMG_20260812_183012_panorama_stitched.tif", 98'765'432))
                  .ok());
  ASSERT_TRUE(layout.Body().Item(picture).ok());
  ASSERT_TRUE(layout.Body().EndFolder().ok());
  ASSERT_TRUE(layout.Body().EndFolder().ok());
  std::string page = layout.Head(PageInfo{}) + body + layout.Tail(PageInfo{});
  page.insert(page.rfind("</body>"), kMeasure);
  TempFolder folder;
  const std::string path = folder.Write("page.html", page);

  const struct {
    int width, height;
    bool stacked;
  } cases[] = {{390, 844, true}, {1280, 900, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const std::string document = testing::RenderedDocumentIn(path, c.width, c.height);
    const Geometry geometry = ReadGeometry(document);
    ASSERT_EQ(geometry.rows.size(), 3u) << document;
    const int viewport = geometry.viewport;
    // The page's scroll bar, when it has one, takes its width from the frame.
    EXPECT_LE(viewport, c.width);
    EXPECT_GE(viewport, c.width - 20);
    EXPECT_LE(geometry.scroll_width, viewport) << "the page scrolls sideways";
    ASSERT_EQ(geometry.boxes.size(), 2u);
    for (const auto& [client, scroll] : geometry.boxes) {
      EXPECT_LE(scroll, client) << "a table scrolls sideways inside its box";
    }
    for (const RowGeometry& row : geometry.rows) {
      for (const Box& cell : {row.name, row.size, row.modified}) {
        EXPECT_GE(cell.left, 0);
        EXPECT_LE(cell.right, viewport) << "a cell is cut off at the right";
        EXPECT_GT(cell.right, cell.left) << "a cell has no width";
      }
      EXPECT_EQ(row.labelled, c.stacked);
      if (c.stacked) {
        EXPECT_GE(row.name.right - row.name.left, viewport * 8 / 10) << "the name is squeezed";
        EXPECT_GT(row.size.top, row.name.top) << "the size is beside the name";
        EXPECT_GT(row.modified.top, row.name.top) << "the modified time is beside the name";
      } else {
        EXPECT_EQ(row.size.top, row.name.top);
        EXPECT_EQ(row.modified.top, row.name.top);
      }
    }
  }
}

// Names in the index are data, whatever they hold: one that looks like the
// end of a script, a line separator, quotes and backslashes, a name that is
// not UTF-8; the filter on the other page shows each as its text.
TEST(TablePage, NoNameInTheIndexBreaksOutOfIt) {
  if (!testing::HaveChromium()) GTEST_SKIP() << "no chromium to run the page's script";
  Fields fields = TableFields("Links");
  std::string body;
  TableLayout layout(fields, std::tm{}, "/w", "page_files/", body);
  layout.KeepNameIndex("page.names.js");
  const PageInfo first{1, 2, {"page.html", "page-2.html"}};
  const PageInfo second{2, 2, {"page.html", "page-2.html"}};
  const std::vector<std::string> titles = {
      "zz</script><img src=x onerror=\"document.title='pwned'\">",
      "zz\xE2\x80\xA8line\xE2\x80\xA9"
      "break",
      "zz\"]];document.title='pwned';//",
      "zz\\\\\\",
      "zz<!--",
      "zz' + \"",
  };
  std::string page_one = layout.Head(first);
  ASSERT_TRUE(layout.Body().BeginFolder(Folder("/w/Links", 0)).ok());
  ASSERT_TRUE(layout.Body().Item(File("/w/Links/plain.txt")).ok());
  ASSERT_TRUE(layout.Body().EndFolder().ok());
  page_one += body + layout.Tail(first);
  body.clear();
  std::string page_two = layout.Head(second);
  FolderEvent continued = Folder("/w/Links", 0);
  continued.continued = true;
  ASSERT_TRUE(layout.Body().BeginFolder(continued).ok());
  for (const std::string& title : titles) {
    ASSERT_TRUE(layout.Body().Item(Link("/w/Links", title, "https://x.example/")).ok());
  }
  ASSERT_TRUE(layout.Body().Item(File("/w/Links/zz caf\xE9.txt")).ok());  // windows-1252
  ASSERT_TRUE(layout.Body().EndFolder().ok());
  page_two += body + layout.Tail(second);

  TempFolder folder;
  folder.Write("page.names.js", NameIndexScript(PageNames(folder.path() + "/page.html"), 2,
                                                layout.NameIndexEntries()));
  folder.Write("page-2.html", page_two);
  const std::string document = RenderedDocument(folder.Write("page.html", Typed(page_one, "zz")));
  ASSERT_FALSE(document.empty());
  EXPECT_NE(document.find("<title>Links (page 1 of 2)</title>"), std::string::npos);
  EXPECT_EQ(document.find("<img"), std::string::npos);
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    expected.push_back(titles[i] + " (x.example) on page 2 -> page-2.html#n" +
                       std::to_string(i + 3));
  }
  expected.push_back("zz caf\xC3\xA9.txt on page 2 -> page-2.html#n" +
                     std::to_string(titles.size() + 3));
  EXPECT_EQ(ElsewhereLinks(document), expected);
  EXPECT_EQ(FilterStatus(document), "No names on this page match \"zz\". On other pages:");
}

// Changes the current folder for as long as it lives.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(before_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path before_;
};

std::vector<std::string> FolderListing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// However the start folder is written, from wherever the build runs, it is
// the same tree: the thumbnails made for one spelling serve the others (a
// rebuild makes none, a republish sends none), and the pages are the same
// bytes, the top heading giving the folder's own name, never "." or "..".
TEST(TablePage, HowTheStartFolderIsWrittenChangesNeitherThumbnailsNorPages) {
  TempFolder folder;
  const std::string tree = folder.path() + "/Photos";
  std::filesystem::copy(kPhotos, tree, std::filesystem::copy_options::recursive);
  const std::string out = folder.path() + "/site/index.html";
  folder.MakeFolder("site");
  struct Spelling {
    std::string run_in;
    std::string start;
  };
  const std::vector<Spelling> spellings = {
      {folder.path(), tree},
      {tree, "."},
      {tree, "./"},
      {tree + "/Coast", ".."},
      {tree + "/Coast", "../../Photos"},
      {folder.path() + "/site", "../Photos/"},
  };
  std::string first_page;
  std::vector<std::string> first_thumbnails;
  for (const Spelling& spelling : spellings) {
    SCOPED_TRACE(spelling.run_in + " : " + spelling.start);
    const InFolder in(spelling.run_in);
    Fields fields;
    fields.start_path = spelling.start;
    fields.out_filename = out;
    fields.tables = true;
    fields.as_of = false;
    fields.background_pic.clear();
    fields.background_sound.clear();
    PosixFileSystem posix;
    VipsThumbnailer thumbnailer(ThumbnailFolder(out), 64);
    BuildControl control;
    control.thumbnailer = &thumbnailer;
    WalkCounts counts;
    ASSERT_TRUE(BuildPages(fields, std::tm{}, posix, counts, control).ok());
    const std::string page = testing::ReadWholeFile(out);
    const std::vector<std::string> thumbnails = FolderListing(ThumbnailFolder(out));
    if (first_page.empty()) {
      first_page = page;
      first_thumbnails = thumbnails;
      EXPECT_NE(page.find("<span class=\"name\">Photos</span>"), std::string::npos);
      continue;
    }
    EXPECT_EQ(thumbnails, first_thumbnails);
    EXPECT_EQ(page, first_page);
  }
}

}  // namespace
}  // namespace sylvadex
