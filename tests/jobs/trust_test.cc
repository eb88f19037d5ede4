// Which certificate list an FTPS publish trusts, and a wrong one said before
// any connection.

#include "jobs/trust.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/core/fake_file_system.h"

namespace sylvadex {
namespace {

// Picks the certificate list for a publish with ChooseCaFile and tests with CheckCaFile that a
// picked list can be read. The environment is passed in as a function, so the rows supply their
// own variables and the process's are not used. A CaFileChoice pairs the path with the name of
// whatever set it; the check takes that same pair and puts the origin in its message, so the user
// learns which setting to correct.
TEST(ChooseCaFile, TheOptionThenTheOptionsFileThenCurlsVariables) {
  struct Case {
    const char* label;
    std::string option;
    std::string options_file;
    bool ftps;
    std::map<std::string, std::string> environment;
    CaFileChoice expected;
  };
  // Both variables are set, so a row that expects another origin, or none without FTPS, shows that
  // they were passed over.
  const std::map<std::string, std::string> both = {{"CURL_CA_BUNDLE", "/env/curl.pem"},
                                                   {"SSL_CERT_FILE", "/env/ssl.pem"}};
  const Case cases[] = {
      {"the option first", "/opt.pem", "/file.pem", true, both, {"/opt.pem", "--ca-file"}},
      {"then the options file", "", "/file.pem", true, both, {"/file.pem", "CaFile in SYLDEX.OPT"}},
      {"then CURL_CA_BUNDLE", "", "", true, both, {"/env/curl.pem", "CURL_CA_BUNDLE"}},
      {"then SSL_CERT_FILE",
       "",
       "",
       true,
       {{"SSL_CERT_FILE", "/env/ssl.pem"}},
       {"/env/ssl.pem", "SSL_CERT_FILE"}},
      {"an empty variable is none",
       "",
       "",
       true,
       {{"CURL_CA_BUNDLE", ""}, {"SSL_CERT_FILE", "/env/ssl.pem"}},
       {"/env/ssl.pem", "SSL_CERT_FILE"}},
      {"none anywhere: the system's store", "", "", true, {}, {}},
      {"the environment is FTPS's only", "", "", false, both, {}},
      {"a list named explicitly is used whatever the protocol",
       "/opt.pem",
       "",
       false,
       both,
       {"/opt.pem", "--ca-file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const CaFileChoice chosen =
        ChooseCaFile(c.option, c.options_file, c.ftps, [&c](const char* name) {
          const auto found = c.environment.find(name);
          // Unset gives no value and set but empty gives an empty string; ChooseCaFile must treat
          // both as none and try the next variable.
          return found == c.environment.end() ? std::nullopt
                                              : std::optional<std::string>(found->second);
        });
    EXPECT_EQ(chosen.path, c.expected.path);
    EXPECT_EQ(chosen.origin, c.expected.origin);
  }
}

TEST(CheckCaFile, AListThatCannotBeReadIsBadUsageNamingItAndWhatNamedIt) {
  testing::FakeFileSystem fs;
  fs.AddFile("/certs/ca.pem", "-----BEGIN CERTIFICATE-----\n").AddFolder("/certs/dir");
  // An empty choice means the system's store, so there is no file to read and the check passes.
  EXPECT_TRUE(CheckCaFile(fs, {}).ok());
  EXPECT_TRUE(CheckCaFile(fs, {"/certs/ca.pem", "--ca-file"}).ok());
  const Status missing = CheckCaFile(fs, {"/certs/none.pem", "SSL_CERT_FILE"});
  EXPECT_EQ(missing.kind(), StatusKind::kUsage);
  EXPECT_EQ(missing.message(),
            "The certificate list named by SSL_CERT_FILE cannot be used. Cannot read the file "
            "'/certs/none.pem': No such file or directory.");
  // A folder exists at this path but cannot be read as a list, so existence alone is not enough to
  // pass.
  const Status folder = CheckCaFile(fs, {"/certs/dir", "CaFile in SYLDEX.OPT"});
  EXPECT_EQ(folder.kind(), StatusKind::kUsage);
  EXPECT_NE(folder.message().find("'/certs/dir'"), std::string::npos) << folder.message();
}

}  // namespace
}  // namespace sylvadex
