// The two readers of a built page, libxml2's parser and the program's own
// tokenizer, find the same addresses. The table runs wherever the tokenizer
// is built (the Windows build has no libxml2); where both readers exist, each
// page is also read by both and compared.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "publish/site_files.h"

namespace sylvadex {
namespace {

using ::testing::ElementsAreArray;

struct PageCase {
  const char* name;
  std::string page;
  std::vector<std::string> addresses;
};

const std::vector<PageCase>& Cases() {
  static const std::vector<PageCase> cases = {
      {"a table page with thumbnails at two densities",
       "<table><tr><td><a href=\"pics/a.jpg\"><img src=\"sylvadex-thumbs/a.jpg\" "
       "srcset=\"sylvadex-thumbs/a.jpg 1x, sylvadex-thumbs/a@2x.jpg 2x\" width=\"160\"></a>"
       "<td><img srcset=\"b,1.jpg 1x,b-2.jpg   2x ,\tb-3.jpg\"></table>",
       {"pics/a.jpg", "sylvadex-thumbs/a.jpg", "sylvadex-thumbs/a.jpg", "sylvadex-thumbs/a@2x.jpg",
        "b,1.jpg", "b-2.jpg", "b-3.jpg"}},
      {"upper-case tags and attributes, blanks around '='",
       "<HTML><BODY BACKGROUND=\"aged-paper.jpg\"><A HREF = \"Up.HTML\">x</A>"
       "<Img SrC\n=\n'mixed.gif'><VIDEO POSTER=poster.png SRC=clip.mp4></VIDEO></BODY></HTML>",
       {"aged-paper.jpg", "Up.HTML", "mixed.gif", "poster.png", "clip.mp4"}},
      {"quotes inside values and values without quotes",
       "<a href='say \"hi\".txt'>1</a><a href=\"it's.txt\">2</a>"
       "<img alt=\"a > b\" src=\"after-gt.jpg\"><img src=bare.jpg alt=x>"
       "<img src=slash.jpg/><a href=a=b.txt>3</a><img src=\"tab\there.bmp\">",
       {"say \"hi\".txt", "it's.txt", "after-gt.jpg", "bare.jpg", "slash.jpg/", "a=b.txt",
        "tab\there.bmp"}},
      {"the first of two attributes of one name counts",
       "<img src=\"first.jpg\" SRC=\"second.jpg\"><a href=one.html href=two.html>x</a>",
       {"first.jpg", "one.html"}},
      {"comments, doctypes and processing instructions hide what they hold",
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><?xml version=\"1.0\"?>"
       "<!-- <img src=\"hidden-1.jpg\"> --><img src=\"shown-1.jpg\">"
       "<!-- a -- b <a href=\"hidden-2.html\"> --><img src=\"shown-2.jpg\">"
       "<!----><img src=\"shown-3.jpg\"><!--\n<a href=x.html>\n--\n>--><img src=\"shown-4.jpg\">",
       {"shown-1.jpg", "shown-2.jpg", "shown-3.jpg", "shown-4.jpg"}},
      {"script text is not read; style text is, for url(...)",
       "<script type=\"text/javascript\">var s = '<img src=\"in-script.jpg\">'; if (a <b) {}"
       "</script><img src=\"after-script.jpg\">"
       "<STYLE>body { background: url(\"bg.jpg\") } /* <img src=\"in-style.jpg\"> */</STYLE>"
       "<p style=\"background-image: url('inline.png')\">x</p><style>li{list-style:url(dot.gif)}"
       "</style >",
       {"after-script.jpg", "bg.jpg", "inline.png", "dot.gif"}},
      {"character references in addresses",
       "<a href=\"a&amp;b.html\">1</a><img src=\"caf&eacute;.jpg\"><img src=\"&#x41;&#66;.jpg\">"
       "<a href=\"q?x=1&copy=2\">2</a><a href=\"&unknown;.txt\">3</a>"
       "<a href=\"&lt;&gt;&quot;&#39;.txt\">4</a><a href=\"100&#37;.txt\">5</a>"
       "<img src=\"&euro;&#8364;.png\">",
       {"a&b.html", "caf\xc3\xa9.jpg", "AB.jpg", "q?x=1&copy=2", "&unknown;.txt", "<>\"'.txt",
        "100%.txt", "\xe2\x82\xac\xe2\x82\xac.png"}},
      {"text that only looks like a tag",
       "a < b and 1<2 <3 <= x </> <img src=\"real.jpg\">",
       {"real.jpg"}},
      {"empty values name nothing",
       "<a href>x</a><img src=\"\"><a href=\"e.html\">y</a>",
       {"e.html"}},
  };
  return cases;
}

const PageParser kParsers[] = {PageParser::kLibxml2, PageParser::kTokenizer};

TEST(PageReaders, FindTheAddressesOfEachPageWholeAndInSmallPieces) {
  for (const PageCase& page_case : Cases()) {
    SCOPED_TRACE(page_case.name);
    for (const PageParser parser : kParsers) {
      if (!PageParserAvailable(parser)) continue;
      SCOPED_TRACE(parser == PageParser::kLibxml2 ? "libxml2" : "tokenizer");
      for (const std::size_t piece : {std::size_t{65536}, std::size_t{7}, std::size_t{1}}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        EXPECT_THAT(AddressesInPage(page_case.page, parser, piece),
                    ElementsAreArray(page_case.addresses));
      }
    }
  }
}

// Where the readers part: malformed markup the build never writes, read by
// the tokenizer as the HTML standard (and so a browser) reads it, by
// libxml2 2.9 otherwise. Pinned so that a change in either is seen.
struct PartingCase {
  const char* name;
  std::string page;
  std::vector<std::string> libxml2;
  std::vector<std::string> tokenizer;
};

TEST(PageReaders, PartOnlyOnMarkupTheBuildNeverWrites) {
  const std::vector<PartingCase> cases = {
      {"'/' between attributes", "<img/src=\"slash.jpg\">", {}, {"slash.jpg"}},
      {"a legacy reference without ';'", "<a href=\"a&amp.jpg\">", {"a&amp.jpg"}, {"a&.jpg"}},
      {"an abrupt comment", "<!--><img src=abrupt.jpg>-->", {}, {"abrupt.jpg"}},
      {"a quoted value the page never closes", "<img src=\"cut.jpg", {"cut.jpg"}, {}},
  };
  for (const PartingCase& parting : cases) {
    SCOPED_TRACE(parting.name);
    EXPECT_THAT(AddressesInPage(parting.page, PageParser::kTokenizer),
                ElementsAreArray(parting.tokenizer));
    if (PageParserAvailable(PageParser::kLibxml2)) {
      EXPECT_THAT(AddressesInPage(parting.page, PageParser::kLibxml2),
                  ElementsAreArray(parting.libxml2));
    }
  }
}

// The tokenizer holds no more than a bound of one tag's attributes: past it,
// the attribute that passes the bound and those after it are dropped, and
// the next tag is read whole again.
TEST(PageReaders, TheTokenizerDropsWhatPassesItsBoundOfOneTag) {
  const std::string huge(16 << 20, 'x');
  const std::string page =
      "<img src=\"a.jpg\" alt=\"" + huge + "\" srcset=\"b.jpg\">" + "<img src=\"c.jpg\">";
  EXPECT_THAT(AddressesInPage(page, PageParser::kTokenizer), ElementsAreArray({"a.jpg", "c.jpg"}));
}

std::string ReadGolden(const std::string& name) {
  std::ifstream in(std::string(SYLVADEX_SOURCE_DIR) + "/tests/core/golden/" + name,
                   std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The pages the build writes: both readers find the same addresses, and
// the tokenizer finds them however the page is cut.
TEST(PageReaders, AgreeOnTheGoldenPages) {
  for (const char* name : {"example-favorites.html", "hostile-names.html"}) {
    SCOPED_TRACE(name);
    const std::string page = ReadGolden(name);
    ASSERT_FALSE(page.empty());
    const std::vector<std::string> whole = AddressesInPage(page, PageParser::kTokenizer);
    EXPECT_GE(whole.size(), 3u);
    EXPECT_EQ(AddressesInPage(page, PageParser::kTokenizer, 3), whole);
    if (PageParserAvailable(PageParser::kLibxml2)) {
      EXPECT_EQ(AddressesInPage(page, PageParser::kLibxml2), whole);
    }
  }
}

}  // namespace
}  // namespace sylvadex
