#include "pages/table_layout.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>

#include "core/address.h"
#include "core/percent.h"
#include "pages/html_text.h"
#include "core/text.h"
#include "pages/name_index.h"
#include "pages/page_builder.h"
#include "shortcuts/shortcut.h"

namespace sylvadex {
namespace {

// The style sheet. Text sits on a panel over the background picture, so it
// stays readable on any picture in either colour scheme. On a narrow screen
// (a phone held upright) a table row of three columns would leave the name
// a few letters wide and push the times off the screen: each row becomes a
// block instead, the name on a line of its own and the size and time below
// it, labelled, as the hidden column headings would have named them.
constexpr std::string_view kStyle =
    R"css(:root{color-scheme:light dark;--fg:#1d1d1f;--muted:#5a5a5f;--panel:rgba(255,255,255,.92);--page:#f3efe6;--line:#d5d0c4;--link:#0b57d0;--stripe:rgba(0,0,0,.035)}
@media (prefers-color-scheme:dark){:root{--fg:#e9e9ec;--muted:#a6a6ad;--panel:rgba(22,22,26,.93);--page:#101014;--line:#3a3a42;--link:#8ab4f8;--stripe:rgba(255,255,255,.04)}}
[hidden]{display:none!important}
*{box-sizing:border-box}
body{margin:0;color:var(--fg);background-color:var(--page);background-attachment:fixed;font:16px/1.5 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif}
.page{max-width:64rem;margin:0 auto;padding:1rem;background:var(--panel);min-height:100vh}
a{color:var(--link)}
h1{margin:.2em 0;font-size:1.8rem;text-align:center;overflow-wrap:anywhere}
.as-of{margin:0 0 1rem;text-align:center;color:var(--muted)}
audio{display:block;margin:0 auto 1rem;max-width:100%}
nav{display:flex;flex-wrap:wrap;gap:.25rem .75rem;justify-content:center;margin:1rem 0}
nav a,nav span{padding:.25rem .5rem}
nav span{font-weight:bold;border-bottom:2px solid currentColor}
.filter{display:flex;gap:.5rem;align-items:center;margin:0 0 1rem}
.filter input{flex:1;min-width:0;font:inherit;padding:.3rem .5rem}
.filter-results{margin:0 0 1rem}
.filter-results p{margin:0}
.filter-results ul{margin:.25rem 0 0;padding-left:1.5rem}
details{margin:.5rem 0}
details details{margin-left:clamp(.5rem,2.5vw,1.5rem)}
summary{cursor:pointer;padding:.3rem 0;border-bottom:1px solid var(--line);overflow-wrap:anywhere}
summary :is(h2,h3,h4,h5,h6){display:inline;margin:0;font-size:1rem;font-weight:normal}
summary .name{font-weight:bold;font-size:1.1rem}
summary .counts,summary .path,summary .more{color:var(--muted);font-size:.9rem}
.files{overflow-x:auto}
table{border-collapse:collapse;width:100%;margin:.5rem 0}
th,td{text-align:left;padding:.25rem .5rem;vertical-align:top}
th{border-bottom:1px solid var(--line);font-size:.9rem;color:var(--muted)}
tbody tr:nth-child(even){background:var(--stripe)}
td:first-child{overflow-wrap:anywhere}
.size,th:nth-child(2){text-align:right;white-space:nowrap}
.modified{white-space:nowrap}
.host{color:var(--muted)}
.pictures{display:grid;grid-template-columns:repeat(auto-fill,minmax(9rem,1fr));gap:1rem;margin:.5rem 0}
figure{margin:0;text-align:center}
figure img{display:block;max-width:100%;height:auto;margin:0 auto}
figcaption{font-size:.9rem;overflow-wrap:anywhere}
footer{margin-top:2rem;padding-top:1rem;border-top:1px solid var(--line);text-align:center;font-size:.9rem}
@media (max-width:40em){.page{padding:.75rem}
.files table,.files tbody,.files tr,.files td{display:block}
.files thead{position:absolute;width:1px;height:1px;overflow:hidden;clip-path:inset(50%)}
.files tr{padding:.35rem 0;border-bottom:1px solid var(--line)}
.files td{padding:0 .25rem;text-align:left}
.files td:empty{display:none}
.files td:not(:first-child){display:inline-block;margin-right:1rem;color:var(--muted);font-size:.9rem}
.files .size::before{content:"Size "}
.files .modified::before{content:"Modified "}
.files .size::before,.files .modified::before{font-size:.8rem;text-transform:uppercase;letter-spacing:.03em}}
)css";

// The link check's badges, added to the style sheet only when the page
// shows them. Each status has its own colours, readable in either scheme;
// the word in the badge says the same for those who cannot tell them apart.
constexpr std::string_view kLinkStatusStyle =
    R"css(:root{--ok-fg:#0b6b2e;--ok-bg:#e2f3e7;--moved-fg:#7a4600;--moved-bg:#fcefd4;--dead-fg:#a31218;--dead-bg:#fde3e3;--unverified-fg:#40408a;--unverified-bg:#e9e9f6}
@media (prefers-color-scheme:dark){:root{--ok-fg:#8fe0a8;--ok-bg:#123823;--moved-fg:#f4c46c;--moved-bg:#3e2c08;--dead-fg:#ffa3a3;--dead-bg:#4a1518;--unverified-fg:#c2c2ff;--unverified-bg:#272750}}
.link-status{display:inline-block;margin-left:.3em;padding:0 .45em;border:1px solid currentColor;border-radius:.7em;font-size:.8rem;line-height:1.4;white-space:nowrap}
.link-ok{color:var(--ok-fg);background:var(--ok-bg)}
.link-moved{color:var(--moved-fg);background:var(--moved-bg)}
.link-dead{color:var(--dead-fg);background:var(--dead-bg);font-weight:bold}
.link-unverified{color:var(--unverified-fg);background:var(--unverified-bg)}
.link-not-checked{color:var(--muted);border-style:dashed}
.moved-to{overflow-wrap:anywhere}
)css";

// Shows the filter box and filters as the user types. A row or a picture
// stays when its name contains the text, or, for a shortcut's row, its host
// cell does: the address's host, the badge a link check left ("dead"), a
// moved link's new address. A folder whose name contains the text stays
// with everything in it. Case and accents do not count: both sides are
// decomposed (NFD), stripped of their combining marks and lower-cased. A
// table or grid stays when something in it stays, a section when its name
// matched or something inside it stays; a section that stays is opened.
// Each section's open state from before the filtering is given back when
// the box is cleared. The status line says when nothing matches. With the
// set's name index (sylvadexNames, see name_index.h) the matches on the
// other pages are listed as links to their rows, the first 100 of them;
// the index's names are folded once, on first use. The script makes no
// markup from text: names go in as text nodes.
constexpr std::string_view kScript = R"js((function () {
  var box = document.getElementById("filter-box");
  var input = document.getElementById("filter");
  var results = document.getElementById("filter-results");
  var status = document.getElementById("filter-status");
  var elsewhere = document.getElementById("filter-elsewhere");
  var main = document.querySelector("main");
  var index = window.sylvadexNames;
  var page = Number(results.getAttribute("data-page"));
  var left = "tbody tr:not([hidden]), figure:not([hidden]), details:not([hidden])";
  var sections = main.querySelectorAll("details");
  var marks = /[\u0300-\u036f]/g;
  try {
    marks = new RegExp("\\p{M}", "gu");
  } catch (e) {}
  var shown = 100;
  var folded = null;
  var opened = null;
  function fold(text) {
    if (text.normalize) text = text.normalize("NFD").replace(marks, "");
    return text.toLowerCase();
  }
  function list(text) {
    var found = [];
    var more = 0;
    if (text === "" || !index || !index.names || !index.pages || !page) return [found, more];
    if (folded === null) {
      folded = [];
      for (var i = 0; i < index.names.length; i++) {
        folded.push(fold(index.names[i][3] + "\n" + index.names[i][4]));
      }
    }
    for (var j = 0; j < folded.length; j++) {
      if (index.names[j][0] === page || folded[j].indexOf(text) < 0) continue;
      if (found.length < shown) found.push(index.names[j]);
      else more++;
    }
    return [found, more];
  }
  function show(typed, here, found, more) {
    while (elsewhere.firstChild) elsewhere.removeChild(elsewhere.firstChild);
    elsewhere.hidden = found.length === 0;
    var quoted = "\"" + typed + "\"";
    if (typed === "" || (here && found.length === 0)) status.textContent = "";
    else if (here) status.textContent = "Also on other pages:";
    else if (found.length === 0) status.textContent = "No names match " + quoted + ".";
    else status.textContent = "No names on this page match " + quoted + ". On other pages:";
    for (var i = 0; i < found.length; i++) {
      var entry = found[i];
      var label = entry[3];
      if (entry[2] === "d") label += " (folder)";
      else if (entry[4] !== "") label += " (" + entry[4] + ")";
      var link = document.createElement("a");
      link.href = index.pages[entry[0] - 1] + "#" + entry[1];
      link.textContent = label + " on page " + entry[0];
      var item = document.createElement("li");
      item.appendChild(link);
      elsewhere.appendChild(item);
    }
    if (more > 0) {
      var rest = document.createElement("li");
      rest.textContent = "and " + more + " more";
      elsewhere.appendChild(rest);
    }
  }
  function apply() {
    var typed = input.value.trim();
    var text = fold(typed);
    var k;
    if (text !== "" && opened === null) {
      opened = [];
      for (k = 0; k < sections.length; k++) opened.push(sections[k].open);
    }
    for (k = 0; k < sections.length; k++) {
      var outer = sections[k].parentElement.closest("details");
      var name = sections[k].querySelector("summary .name");
      sections[k].filterMatch = text !== "" && ((outer !== null && outer.filterMatch) ||
          (name !== null && fold(name.textContent).indexOf(text) >= 0));
    }
    var items = main.querySelectorAll("tbody tr, figure");
    for (var i = 0; i < items.length; i++) {
      var within = items[i].closest("details");
      var label = items[i].querySelector("td, figcaption").textContent;
      var host = items[i].querySelector(".host");
      if (host) label += "\n" + host.textContent;
      items[i].hidden = text !== "" && !(within !== null && within.filterMatch) &&
          fold(label).indexOf(text) < 0;
    }
    var groups = main.querySelectorAll(".files, .pictures");
    for (var j = 0; j < groups.length; j++) {
      groups[j].hidden = text !== "" && groups[j].querySelector(left) === null;
    }
    for (k = sections.length; k-- > 0;) {
      var keep = text === "" || sections[k].filterMatch ||
          sections[k].querySelector(left) !== null;
      sections[k].hidden = !keep;
      if (text !== "" && keep) sections[k].open = true;
    }
    if (text === "" && opened !== null) {
      for (k = 0; k < sections.length; k++) sections[k].open = opened[k];
      opened = null;
    }
    var found = list(text);
    show(typed, main.querySelector(left) !== null, found[0], found[1]);
  }
  box.hidden = false;
  results.hidden = false;
  input.addEventListener("input", apply);
  apply();
})();
)js";

void AppendNumber(std::string& out, std::uint64_t value) {
  std::array<char, 24> digits;
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  out.append(digits.data(), result.ptr);
}

void AppendTwoDigits(std::string& out, int value) {
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

// "512 bytes", "1.5 KB", "977 KB", "5.0 GB": units of 1024, one decimal
// below ten units, whole units from ten on. Integer arithmetic, so the text
// does not depend on the C locale.
void AppendSize(std::string& out, std::uint64_t bytes) {
  if (bytes < 1024) {
    AppendNumber(out, bytes);
    out += bytes == 1 ? " byte" : " bytes";
    return;
  }
  static constexpr std::array<const char*, 6> kUnits = {" KB", " MB", " GB", " TB", " PB", " EB"};
  std::size_t unit = 0;
  std::uint64_t divisor = 1024;
  while (unit + 1 < kUnits.size() && bytes / divisor >= 1024) ++unit, divisor *= 1024;
  // Tenths of the unit, rounded half up; (bytes % divisor) * 10 cannot
  // overflow because divisor is at most 2^60.
  const std::uint64_t tenths =
      bytes / divisor * 10 + ((bytes % divisor) * 10 + divisor / 2) / divisor;
  if (tenths < 100) {
    AppendNumber(out, tenths / 10);
    out += '.';
    AppendNumber(out, tenths % 10);
  } else {
    const std::uint64_t whole = bytes / divisor + (bytes % divisor + divisor / 2) / divisor;
    if (whole >= 1024 && unit + 1 < kUnits.size()) {
      // 1023.96 KB shows as 1.0 MB rather than 1024 KB.
      ++unit;
      out += "1.0";
      out += kUnits[unit];
      return;
    }
    AppendNumber(out, whole);
  }
  out += kUnits[unit];
}

bool ToLocalTime(std::time_t seconds, std::tm& local) {
#ifdef _WIN32
  return localtime_s(&local, &seconds) == 0;
#else
  return localtime_r(&seconds, &local) != nullptr;
#endif
}

// A modification time in whole seconds as "<time
// datetime="2026-12-16T19:42+01:00">2026-12-16 19:42</time>" in the local
// time zone, or nothing when it cannot be shown.
void AppendModifiedSeconds(std::string& out, std::int64_t seconds) {
  std::tm local{};
  if (!ToLocalTime(static_cast<std::time_t>(seconds), local)) return;
  const int year = local.tm_year + 1900;
  if (year < 1 || year > 9999) return;

  // "2026-12-16" and "19:42", built in place.
  std::array<char, 10> date;
  date[0] = static_cast<char>('0' + year / 1000);
  date[1] = static_cast<char>('0' + year / 100 % 10);
  date[2] = static_cast<char>('0' + year / 10 % 10);
  date[3] = static_cast<char>('0' + year % 10);
  date[4] = '-';
  date[5] = static_cast<char>('0' + (local.tm_mon + 1) / 10 % 10);
  date[6] = static_cast<char>('0' + (local.tm_mon + 1) % 10);
  date[7] = '-';
  date[8] = static_cast<char>('0' + local.tm_mday / 10 % 10);
  date[9] = static_cast<char>('0' + local.tm_mday % 10);
  const std::array<char, 5> clock = {static_cast<char>('0' + local.tm_hour / 10 % 10),
                                     static_cast<char>('0' + local.tm_hour % 10), ':',
                                     static_cast<char>('0' + local.tm_min / 10 % 10),
                                     static_cast<char>('0' + local.tm_min % 10)};
  const std::string_view date_text(date.data(), date.size());
  const std::string_view clock_text(clock.data(), clock.size());

  // The zone's offset: the local fields read as if they were UTC, less the
  // real instant.
  const std::chrono::sys_days day = std::chrono::year_month_day(
      std::chrono::year(year), std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
      std::chrono::day(static_cast<unsigned>(local.tm_mday)));
  const std::int64_t as_utc = std::int64_t{day.time_since_epoch().count()} * 86400 +
                              local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  const std::int64_t offset_minutes = (as_utc - seconds) / 60;

  out.append("<time datetime=\"").append(date_text).append("T").append(clock_text);
  if (offset_minutes == 0) {
    out += 'Z';
  } else {
    const std::int64_t size = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    out += offset_minutes < 0 ? '-' : '+';
    AppendTwoDigits(out, static_cast<int>(size / 60));
    out += ':';
    AppendTwoDigits(out, static_cast<int>(size % 60));
  }
  out.append("\">").append(date_text).append(" ").append(clock_text).append("</time>");
}

// An address as a reader takes it in: without its scheme and "//" and
// without the user name and password before the host
// ("example.org/new/page" for "https://ann@example.org/new/page"). An address
// without an authority stays whole.
std::string_view ShortAddress(std::string_view address) {
  const AddressParts parts = SplitAddress(address);
  if (parts.scheme.empty() || !parts.has_authority) {
    while (!address.empty() && static_cast<unsigned char>(address.front()) <= 0x20) {
      address.remove_prefix(1);
    }
    return address;
  }
  return address.substr(static_cast<std::size_t>(parts.host.data() - address.data()));
}

// The class that colours a status's badge.
std::string_view LinkStatusClass(LinkStatus status) {
  switch (status) {
    case LinkStatus::kOk:
      return "link-ok";
    case LinkStatus::kMoved:
      return "link-moved";
    case LinkStatus::kDead:
      return "link-dead";
    case LinkStatus::kUnverified:
      return "link-unverified";
    case LinkStatus::kNotChecked:
      break;
  }
  return "link-not-checked";
}

// A thumbnail's address as a candidate of srcset: the folder's address
// (already percent-encoded) and the name, each comma written "%2C".
void AppendSrcsetCandidate(std::string& out, std::string_view folder_href,
                           std::string_view file_name) {
  std::string href(folder_href);
  AppendPercentEncoded(href, file_name, /*keep_colon=*/false);
  for (const char c : href) {
    if (c == ',') {
      out += "%2C";
    } else {
      out += c;
    }
  }
}

// "3 files, 2 pictures, 1 shortcut, 4 folders", with only the kinds present.
std::string CountsText(std::size_t files, std::size_t pictures, std::size_t shortcuts,
                       std::size_t subfolders) {
  std::string text;
  const auto add = [&](std::size_t count, const char* one, const char* many) {
    if (count == 0) return;
    if (!text.empty()) text += ", ";
    AppendNumber(text, count);
    text += ' ';
    text += count == 1 ? one : many;
  };
  add(files, "file", "files");
  add(pictures, "picture", "pictures");
  add(shortcuts, "shortcut", "shortcuts");
  add(subfolders, "folder", "folders");
  return text.empty() ? "empty" : text;
}

}  // namespace

TableLayout::TableLayout(const Fields& fields, const std::tm& now, std::string page_folder,
                         std::string thumbnail_folder, std::string& out,
                         const LinkHealth* link_health)
    : fields_(fields),
      now_(now),
      page_links_(page_folder, kPathSeparators),
      thumbnail_href_(PercentEncoded(thumbnail_folder, /*keep_colon=*/false)),
      link_health_(link_health),
      body_(*this, out) {}

void TableLayout::KeepNameIndex(std::string href) {
  name_index_href_ = std::move(href);
  body_.KeepNameIndex();
}

std::string TableLayout::Head(const PageInfo& page) {
  body_.SetPage(page.number);
  std::string head =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"color-scheme\" content=\"light dark\">\n<title>";
  if (fields_.title.empty()) {
    head += "Untitled";
  } else {
    AppendEscapedText(head, fields_.title);
  }
  if (page.count > 1) {
    head += " (page ";
    AppendNumber(head, static_cast<std::uint64_t>(page.number));
    head += " of ";
    AppendNumber(head, static_cast<std::uint64_t>(page.count));
    head += ')';
  }
  head.append("</title>\n<style>\n").append(kStyle);
  if (link_health_ != nullptr) head.append(kLinkStatusStyle);
  if (!fields_.background_pic.empty()) {
    // Percent-encoding leaves no quote, backslash, "<" or line break, so the
    // address can neither leave the CSS string nor end the style element.
    head += "body{background-image:url(\"";
    AppendPercentEncoded(head, fields_.background_pic, /*keep_colon=*/true);
    head += "\");background-size:cover}\n";
  }
  head.append("</style>\n</head>\n<body>\n<div class=\"page\">\n");

  if (!fields_.title.empty() || fields_.as_of) {
    head += "<header>\n";
    if (!fields_.title.empty()) {
      head += "<h1>";
      AppendEscapedText(head, fields_.title);
      head += "</h1>\n";
    }
    if (fields_.as_of) {
      head += "<p class=\"as-of\">As of: <time datetime=\"";
      const int year = now_.tm_year + 1900;
      AppendNumber(head, static_cast<std::uint64_t>(year < 0 ? 0 : year));
      head += '-';
      AppendTwoDigits(head, now_.tm_mon + 1);
      head += '-';
      AppendTwoDigits(head, now_.tm_mday);
      head += 'T';
      AppendTwoDigits(head, now_.tm_hour);
      head += ':';
      AppendTwoDigits(head, now_.tm_min);
      head.append("\">").append(FormatAsOfDate(now_)).append("</time></p>\n");
    }
    head += "</header>\n";
  }
  if (!fields_.background_sound.empty()) {
    head += "<audio controls src=\"";
    AppendPercentEncoded(head, fields_.background_sound, /*keep_colon=*/true);
    head += "\"></audio>\n";
  }
  AppendNavigation(head, page);
  // The same with or without a link check, whose badges the filter also
  // matches: a checked page is the plain one with badges added.
  head +=
      "<p class=\"filter\" id=\"filter-box\" hidden><label for=\"filter\">Filter by name or "
      "host</label> <input type=\"search\" id=\"filter\" autocomplete=\"off\"></p>\n";
  // What the box found: the status is a live region, there (empty) from the
  // start so that a screen reader hears it change.
  head += "<div class=\"filter-results\" id=\"filter-results\"";
  if (body_.indexed()) {
    head += " data-page=\"";
    AppendNumber(head, static_cast<std::uint64_t>(page.number));
    head += '"';
  }
  head +=
      " hidden><p id=\"filter-status\" role=\"status\"></p><ul id=\"filter-elsewhere\" "
      "hidden></ul></div>\n<main>\n";
  return head;
}

std::string TableLayout::Tail(const PageInfo& page) {
  std::string tail = "</main>\n";
  AppendNavigation(tail, page);
  tail.append("<footer>\n<p>This page created with <a href=\"")
      .append(kProductHomeAddress)
      .append("\">Sylvadex Junior</a> by <a href=\"")
      .append(kAuthorHomeAddress)
      .append("\">Tamberlyn</a></p>\n</footer>\n</div>\n");
  // The index comes first, so that it is there when the page's script runs;
  // a page whose index is missing filters itself only.
  if (!name_index_href_.empty()) {
    tail += "<script src=\"";
    AppendEscapedText(tail, name_index_href_);
    tail += "\"></script>\n";
  }
  tail.append("<script>\n").append(kScript).append("</script>\n</body>\n</html>\n");
  return tail;
}

// Previous, every page's number (the current one not a link), next.
void TableLayout::AppendNavigation(std::string& text, const PageInfo& page) const {
  if (page.count <= 1) return;
  const auto href = [&](int number) {
    const auto index = static_cast<std::size_t>(number - 1);
    return index < page.hrefs.size() ? EscapedText(page.hrefs[index]) : std::string();
  };
  text += "<nav aria-label=\"Pages\">\n";
  if (page.number > 1) {
    text.append("<a href=\"").append(href(page.number - 1));
    text.append("\" rel=\"prev\">Previous</a>\n");
  }
  for (int number = 1; number <= page.count; ++number) {
    std::string label;
    AppendNumber(label, static_cast<std::uint64_t>(number));
    if (number == page.number) {
      text.append("<span aria-current=\"page\">").append(label).append("</span>\n");
    } else {
      text.append("<a href=\"").append(href(number)).append("\">").append(label).append("</a>\n");
    }
  }
  if (page.number < page.count) {
    text.append("<a href=\"").append(href(page.number + 1));
    text.append("\" rel=\"next\">Next</a>\n");
  }
  text += "</nav>\n";
}

// A file's address: its path relative to the page folder, each name
// percent-encoded (":" too, so that no name reads as a scheme), or with
// fields.local its "file://" address.
void TableLayout::AppendFileHref(std::string& text, const std::string& absolute_path) const {
  if (fields_.local) {
    text += "file://";
    AppendPercentEncoded(text, FileAddressPath(absolute_path), /*keep_colon=*/true);
    return;
  }
  page_links_.Append(text, absolute_path);
}

namespace {

// A folder's name as its heading shows it. A start folder written as ".",
// ".." or with a separator at its end has no name of its own in its path:
// its absolute path, with "." and ".." taken out, gives it ("Photos", not
// "."). The absolute path starts from the current folder as the system
// knows it, with links resolved, so ".." there is the real parent.
std::string ShownName(const FolderEvent& folder) {
  if (folder.depth == 0 && (folder.name.empty() || folder.name == "." || folder.name == "..") &&
      FileNamePart(folder.path) == folder.name && !folder.absolute_path.empty()) {
    std::filesystem::path absolute = std::filesystem::path(folder.absolute_path).lexically_normal();
    if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
    const std::string own = absolute.filename().string();
    if (!own.empty() && own != "." && own != "..") return own;
  }
  return folder.name.empty() ? folder.path : folder.name;
}

}  // namespace

Status TableLayout::Sections::BeginFolder(const FolderEvent& folder) {
  if (!open_.empty()) {
    Open& parent = open_.back();
    // A continued parent whose next section is a new one is where this page
    // carries on: its summary says where it is.
    FinishItems(parent, /*with_path=*/!folder.continued);
  }
  if (folder.continued) {
    out_ += "<details class=\"folder continued\" open>\n";
  } else {
    // The index links to a folder where it begins.
    out_ += "<details class=\"folder\"";
    AppendAnchor(out_, 'd', ShownName(folder), {});
    out_ += " open>\n";
  }
  open_.push_back(Open{folder, false, {}, {}, 0, 0, 0});
  return Status::Ok();
}

void TableLayout::Sections::WriteSummary(Open& section, bool with_path) {
  const FolderEvent& folder = section.folder;
  // A heading of the folder's depth, the page title being the h1: a screen
  // reader moves by folder.
  const char level = static_cast<char>('0' + std::min<std::size_t>(folder.depth + 2, 6));
  out_.append("<summary><h").append(1, level).append("><span class=\"name\">");
  AppendEscapedText(out_, ShownName(folder));
  out_ += "</span>";
  if (folder.continued) out_ += " <span class=\"more\">(continued)</span>";
  out_.append(" <span class=\"counts\">")
      .append(CountsText(section.files, section.pictures, section.shortcuts, folder.subfolders))
      .append("</span>");
  // A continued section says where it is when it is where the page carries
  // on: the innermost one, holding items or followed by a new folder.
  if (folder.continued && with_path && open_.size() > 1) {
    out_ += " <span class=\"path\">in ";
    for (std::size_t i = 0; i + 1 < open_.size(); ++i) {
      if (i > 0) out_ += " / ";
      const FolderEvent& above = open_[i].folder;
      AppendEscapedText(out_, ShownName(above));
    }
    out_ += "</span>";
  }
  out_.append("</h").append(1, level).append("></summary>\n");
  section.summary_written = true;
}

Status TableLayout::Sections::Item(const ItemEvent& item) {
  if (open_.empty()) {
    return Status::Failure("An item of '" + item.path + "' came outside a folder.");
  }
  Open& section = open_.back();
  switch (item.kind) {
    case ItemKind::kFile:
      AppendFileRow(section.rows, item);
      ++section.files;
      break;
    case ItemKind::kShortcut:
      // A shortcut with no address shows nothing, and is not counted.
      if (item.addresses.empty()) break;
      AppendShortcutRows(section.rows, item);
      ++section.shortcuts;
      break;
    case ItemKind::kPicture:
      AppendFigure(section.figures, item);
      ++section.pictures;
      break;
  }
  return Status::Ok();
}

Status TableLayout::Sections::EndFolder() {
  if (open_.empty()) return Status::Failure("A folder ended that had not begun.");
  FinishItems(open_.back(), /*with_path=*/true);
  out_ += "</details>\n";
  open_.pop_back();
  return Status::Ok();
}

// Writes the summary, the table and the picture grid: a folder's items are
// all in before its first subfolder begins.
void TableLayout::Sections::FinishItems(Open& section, bool with_path) {
  if (!section.summary_written) {
    WriteSummary(section, with_path || section.files + section.pictures + section.shortcuts > 0);
  }
  if (!section.rows.empty()) {
    out_ +=
        "<div class=\"files\">\n<table>\n<thead><tr><th scope=\"col\">Name</th>"
        "<th scope=\"col\">Size</th><th scope=\"col\">Modified</th></tr></thead>\n<tbody>\n";
    out_.append(section.rows).append("</tbody>\n</table>\n</div>\n");
    section.rows.clear();
    section.rows.shrink_to_fit();
  }
  if (!section.figures.empty()) {
    out_.append("<div class=\"pictures\">\n").append(section.figures).append("</div>\n");
    section.figures.clear();
    section.figures.shrink_to_fit();
  }
}

// The text of the same second as the row before is kept: files copied or
// unpacked together share their times, and the zone look-up is the costly
// part.
void TableLayout::Sections::AppendModified(std::string& text, std::int64_t nanoseconds) {
  constexpr std::int64_t kBillion = 1000000000;
  std::int64_t seconds = nanoseconds / kBillion;
  if (nanoseconds % kBillion < 0) --seconds;
  if (!modified_known_ || seconds != modified_seconds_) {
    modified_text_.clear();
    AppendModifiedSeconds(modified_text_, seconds);
    modified_seconds_ = seconds;
    modified_known_ = true;
  }
  text += modified_text_;
}

void TableLayout::Sections::AppendFileRow(std::string& rows, const ItemEvent& item) {
  rows += "<tr";
  AppendAnchor(rows, 'f', item.name, {});
  rows += "><td><a href=\"";
  layout_.AppendFileHref(rows, item.absolute_path);
  rows += "\">";
  AppendEscapedText(rows, item.name);
  rows += "</a></td>";
  if (item.has_details) {
    rows += "<td class=\"size\" title=\"";
    AppendNumber(rows, item.size);
    rows += item.size == 1 ? " byte\">" : " bytes\">";
    AppendSize(rows, item.size);
    rows += "</td><td class=\"modified\">";
    AppendModified(rows, item.modified);
    rows += "</td></tr>\n";
  } else {
    rows += "<td class=\"size\"></td><td class=\"modified\"></td></tr>\n";
  }
}

// One row per address, named after the shortcut, with the address's host in
// place of the size, and the shortcut's modification time when it is known
// (a bookmark's is when it was added; one with no date has 0); without it
// the host takes both columns. An address that would run script from the
// page is shown but not linked. After a link check the host cell ends with
// the address's badge.
void TableLayout::Sections::AppendShortcutRows(std::string& rows, const ItemEvent& item) {
  const std::string display = EscapedText(ShortcutLinkText(item.title, item.name));
  const bool dated = item.has_details && item.modified != 0;
  std::string row_end = "</td></tr>\n";
  if (dated) {
    row_end = "</td><td class=\"modified\">";
    AppendModified(row_end, item.modified);
    row_end += "</td></tr>\n";
  }
  const char* const host_cell =
      dated ? "</td><td class=\"host\">" : "</td><td class=\"host\" colspan=\"2\">";
  const std::string name = ShortcutLinkText(item.title, item.name);
  for (const std::string& address : item.addresses) {
    // Only an address with a scheme names a host: "//x" is a path to a reader.
    const AddressParts parts = SplitAddress(address);
    const std::string_view host = parts.scheme.empty() ? std::string_view() : parts.host;
    const bool runs_script = RunsScript(address);
    rows += "<tr";
    AppendAnchor(rows, 's', name, runs_script ? std::string_view() : host);
    rows += "><td>";
    if (runs_script) {
      rows.append(display).append(host_cell);
      AppendLinkStatus(rows, address);
      rows += row_end;
      continue;
    }
    rows += "<a href=\"";
    AppendEscapedText(rows, address);
    rows.append("\">").append(display).append("</a>").append(host_cell);
    AppendEscapedText(rows, host);
    if (!host.empty() && layout_.link_health_ != nullptr) rows += ' ';
    AppendLinkStatus(rows, address);
    rows += row_end;
  }
}

// The badge of `address` after a link check: "<span class="link-status
// link-dead" title="404">dead</span>", and for a moved link an arrow and its
// new address. Nothing without a check.
void TableLayout::Sections::AppendLinkStatus(std::string& text, const std::string& address) {
  if (layout_.link_health_ == nullptr) return;
  const auto found = layout_.link_health_->find(address);
  const LinkResult unchecked;
  const LinkResult& result = found != layout_.link_health_->end() ? found->second : unchecked;
  text.append("<span class=\"link-status ").append(LinkStatusClass(result.status)).append("\"");
  if (!result.code.empty()) {
    text += " title=\"";
    AppendEscapedText(text, result.code);
    text += '"';
  }
  text.append(">").append(LinkStatusName(result.status)).append("</span>");
  if (result.status != LinkStatus::kMoved || result.final_address.empty()) return;
  text += " <span class=\"moved-to\">&#8594; ";
  // The new address came from a server: one that would run script is shown
  // but not linked, as a shortcut's own would be.
  if (RunsScript(result.final_address)) {
    AppendEscapedText(text, result.final_address);
  } else {
    text += "<a href=\"";
    AppendEscapedText(text, result.final_address);
    text += "\">";
    AppendEscapedText(text, ShortAddress(result.final_address));
    text += "</a>";
  }
  text += "</span>";
}

void TableLayout::Sections::AppendFigure(std::string& text, const ItemEvent& item) {
  text += "<figure";
  AppendAnchor(text, 'p', item.name, {});
  text += "><a href=\"";
  layout_.AppendFileHref(text, item.absolute_path);
  text += "\"><img src=\"";
  if (item.thumbnail) {
    const Thumbnail& thumbnail = *item.thumbnail;
    text += layout_.thumbnail_href_;
    AppendPercentEncoded(text, thumbnail.file_name, /*keep_colon=*/false);
    if (!thumbnail.double_file_name.empty()) {
      // A screen of two or more pixels to the CSS pixel picks the larger
      // copy; the width and height below stay the small one's, so the page
      // is laid out the same either way. A comma would end a candidate
      // early in srcset, where it stays in src: it is encoded too.
      text += "\" srcset=\"";
      AppendSrcsetCandidate(text, layout_.thumbnail_href_, thumbnail.file_name);
      text += " 1x, ";
      AppendSrcsetCandidate(text, layout_.thumbnail_href_, thumbnail.double_file_name);
      text += " 2x";
    }
    if (thumbnail.width > 0 && thumbnail.height > 0) {
      text += "\" width=\"";
      AppendNumber(text, static_cast<std::uint64_t>(thumbnail.width));
      text += "\" height=\"";
      AppendNumber(text, static_cast<std::uint64_t>(thumbnail.height));
    }
  } else {
    // No thumbnail: the picture itself, scaled down by the style sheet.
    layout_.AppendFileHref(text, item.absolute_path);
  }
  text += "\" loading=\"lazy\" alt=\"";
  AppendEscapedText(text, item.name);
  text += "\"></a><figcaption>";
  AppendEscapedText(text, item.name);
  text += "</figcaption></figure>\n";
}

// Ids count up through the set, so each is the set's only one of its name.
void TableLayout::Sections::AppendAnchor(std::string& text, char kind, std::string_view name,
                                         std::string_view host) {
  if (!indexed_) return;
  std::string id = "n";
  AppendNumber(id, ++anchors_);
  text.append(" id=\"").append(id).append("\"");
  AppendNameIndexEntry(index_entries_, page_, id, kind, name, host);
}

}  // namespace sylvadex
