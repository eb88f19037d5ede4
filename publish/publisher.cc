#include "publish/publisher.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "publish/curl_connection.h"
#include "os/host.h"

namespace sylvadex {
namespace {

using namespace curl_connection;
// Removes the unfinished upload on a fresh connection. Reports whether the
// server confirmed the removal.
bool RemoveTemporary(const PublishTarget& target, const PublishHost& host,
                     const PublishLimits& upload_limits, const std::string& temporary_path) {
  // A server that just failed may not answer at all: give up sooner.
  PublishLimits limits = upload_limits;
  limits.connect_timeout_ms = std::min(limits.connect_timeout_ms, 10000L);
  limits.stall_timeout_s = std::min(limits.stall_timeout_s, 10L);
  Transfer transfer;
  Connection connection(target, host, limits, &transfer);
  if (connection.get() == nullptr) return false;
  const std::string command = host.protocol == PublishProtocol::kSftp
                                  ? "rm " + SftpQuoted(temporary_path)
                                  : "DELE " + temporary_path;
  Slist quote = MakeSlist({command});
  curl_easy_setopt(connection.get(), CURLOPT_URL, connection.Url("/").c_str());
  curl_easy_setopt(connection.get(), CURLOPT_NOBODY, 1L);
  curl_easy_setopt(connection.get(), CURLOPT_QUOTE, quote.get());
  return curl_easy_perform(connection.get()) == CURLE_OK;
}

}  // namespace

Status Publish(const PublishTarget& target, const PublishProgress& progress,
               const PublishLimits& limits) {
  PublishHost host;
  if (Status parsed = ParsePublishHost(target.host, &host); !parsed.ok()) return parsed;
  if (Status fields = CheckPublishFields(target); !fields.ok()) return fields;

  const auto failure = [&target](const std::string& reason) {
    return Status::Failure("Could not publish to '" + Trim(target.host) + "': " + reason + ".");
  };

  struct stat info {};
  if (::stat(target.local_file.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      return Status::Failure("The file '" + target.local_file + "' does not exist.");
    }
    return failure("the file '" + target.local_file + "' cannot be read: " + SystemReason(errno));
  }
  if (S_ISDIR(info.st_mode)) {
    return failure("'" + target.local_file + "' is a folder, not a page file");
  }
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(target.local_file.c_str(), "rb"));
  if (!file) {
    return failure("the file '" + target.local_file + "' cannot be read: " + SystemReason(errno));
  }

  GlobalInitOnce();
  const RemoteFolder folder = SplitRemoteFolder(target.remote_path);
  const std::string temporary = "." + target.remote_name + ".part-" + RandomSuffix();
  const std::string temporary_path = folder.CommandPrefix() + temporary;
  const std::string final_path = folder.CommandPrefix() + target.remote_name;

  // The upload's address: every folder name and the file name encoded.
  // SFTP paths start at the root, "/~/" at the login folder. FTP changes into
  // each folder in turn from the login folder; "%2F" first starts at the root.
  std::string url_path = "/";
  if (host.protocol == PublishProtocol::kSftp) {
    if (!folder.absolute) url_path += "~/";
  } else if (folder.absolute) {
    url_path += folder.names.empty() ? "%2F/" : "%2F";
  }
  for (const std::string& name : folder.names) url_path += UrlEncode(name) + "/";

  Transfer transfer;
  transfer.file = file.get();
  transfer.total = static_cast<std::uint64_t>(info.st_size);
  transfer.progress = &progress;
  transfer.stall_ms = limits.stall_timeout_s * 1000;
  Connection connection(target, host, limits, &transfer);
  if (connection.get() == nullptr) return failure("the transfer could not be set up");
  CURL* curl = connection.get();

  const std::string url = connection.Url(url_path + UrlEncode(temporary));
  // FTP renames within the folder it changed into; SFTP takes whole paths.
  Slist rename =
      host.protocol == PublishProtocol::kSftp
          ? MakeSlist({"rename " + SftpQuoted(temporary_path) + " " + SftpQuoted(final_path)})
          : MakeSlist({"RNFR " + temporary, "RNTO " + target.remote_name});
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadChunk);
  curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(info.st_size));
  curl_easy_setopt(curl, CURLOPT_POSTQUOTE, rename.get());
  CURLcode code = curl_easy_perform(curl);

  bool swap_failed = false;
  if (code == CURLE_QUOTE_ERROR && host.protocol == PublishProtocol::kSftp) {
    // An SFTP version 3 server (OpenSSH) will not rename over an existing
    // file. The whole new page is on the server by now: swap it in.
    Transfer swap;
    Connection second(target, host, limits, &swap);
    if (second.get() != nullptr) {
      Slist commands =
          MakeSlist({"rm " + SftpQuoted(final_path),
                     "rename " + SftpQuoted(temporary_path) + " " + SftpQuoted(final_path)});
      curl_easy_setopt(second.get(), CURLOPT_URL, second.Url("/").c_str());
      curl_easy_setopt(second.get(), CURLOPT_NOBODY, 1L);
      curl_easy_setopt(second.get(), CURLOPT_QUOTE, commands.get());
      if (curl_easy_perform(second.get()) == CURLE_OK) code = CURLE_OK;
    }
    swap_failed = code != CURLE_OK;
  }
  if (code == CURLE_OK) return Status::Ok();

  std::string left_behind;
  if (swap_failed) {
    // The old page may already be gone: the upload may be the only copy left.
    left_behind = "; the new page is on the server as '" + temporary_path + "'";
  } else if ((transfer.read_started || code == CURLE_QUOTE_ERROR) &&
             !RemoveTemporary(target, host, limits, temporary_path)) {
    left_behind =
        "; the unfinished upload '" + temporary_path + "' could not be removed from the server";
  }
  if (code == CURLE_ABORTED_BY_CALLBACK && transfer.cancelled) {
    return Status::Failure("Publishing to '" + Trim(target.host) +
                           "' was cancelled; the page on the server is unchanged" + left_behind +
                           ".");
  }
  return failure(Reason(code, connection, transfer, target, host) + left_behind);
}

}  // namespace sylvadex
