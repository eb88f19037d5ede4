#include "jobs/trust.h"

#include <cstdlib>

namespace sylvadex {

std::optional<std::string> ProcessEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

CaFileChoice ChooseCaFile(const std::string& option, const std::string& options_file_value,
                          bool ftps, const EnvironmentLookup& environment) {
  if (!option.empty()) return {option, "--ca-file"};
  if (!options_file_value.empty()) return {options_file_value, "CaFile in SYLDEX.OPT"};
  if (ftps && environment) {
    // The curl tool's order: its own variable first, then OpenSSL's.
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
      if (const std::optional<std::string> value = environment(name); value && !value->empty()) {
        return {*value, name};
      }
    }
  }
  return {};
}

Status CheckCaFile(FileSystem& fs, const CaFileChoice& choice) {
  if (choice.path.empty()) return Status::Ok();
  const Status readable = fs.ReadFile(
      choice.path, [](std::string_view) {}, 1);
  if (readable.ok()) return Status::Ok();
  return Status::Failure(StatusKind::kUsage, "The certificate list named by " + choice.origin +
                                                 " cannot be used. " + readable.message());
}

}  // namespace sylvadex
