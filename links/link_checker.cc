#include "links/link_checker.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "links/link_cache.h"
#include "os/host.h"

#ifdef _WIN32
#include "os/windows/windows_text.h"
#endif

namespace sylvadex {
namespace {

#ifdef _WIN32
constexpr const char* kSeparators = "\\/";
#else
constexpr const char* kSeparators = "/";
#endif

}  // namespace

#ifdef _WIN32
// The cache belongs with the user's local application data, which is not
// carried to other machines with a roaming profile.
std::string LinkCachePath() {
  std::wstring local(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetEnvironmentVariableW(L"LOCALAPPDATA", local.data(), static_cast<DWORD>(local.size()));
    if (length < local.size()) {
      local.resize(length);
      break;
    }
    local.resize(length);
  }
  std::string folder = local.empty() ? HomeFolder() + "\\AppData\\Local" : Utf8FromWide(local);
  if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder + "\\Sylvadex\\links";
}
#else
std::string LinkCachePath() {
  // Only an absolute XDG_CACHE_HOME counts, as the base directory rules say.
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache == '/') {
    return std::string(cache) + "/sylvadex/links";
  }
  std::string home = HomeFolder();
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  return (home == "/" ? "" : home) + "/.cache/sylvadex/links";
}
#endif

LinkHealth CheckShortcutLinks(FileSystem& fs, const std::vector<ShortcutLink>& links,
                              const LinkCheckRun& run, std::vector<std::string>& warnings) {
  const std::string cache_path = run.cache_path.empty() ? LinkCachePath() : run.cache_path;
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));

  LinkCache cache;
  FileDetails details;
  // No cache file yet is the usual first run, not worth a word. One larger
  // than any this program writes is refused by its size, before it is read,
  // and read no further than the bound should it have grown since.
  const auto too_large = [&cache_path](const std::string& size) {
    return "Cannot use the link cache '" + cache_path + "': It is " + size + ", more than the " +
           std::to_string(kMaxLinkCacheBytes) +
           " bytes a link cache may have; the links are checked without it.";
  };
  if (fs.Examine(cache_path, details).ok()) {
    if (details.size > kMaxLinkCacheBytes) {
      warnings.push_back(too_large(std::to_string(details.size) + " bytes"));
    } else {
      std::string text;
      text.reserve(static_cast<std::size_t>(details.size) + 1);
      const Status read = fs.ReadFile(
          cache_path, [&text](std::string_view chunk) { text.append(chunk); },
          kMaxLinkCacheBytes + 1);
      if (!read.ok()) {
        warnings.push_back(read.message());
      } else if (text.size() > kMaxLinkCacheBytes) {
        warnings.push_back(too_large("larger than when it was examined"));
      } else {
        cache = LinkCache::Parse(text);
      }
    }
  }

  LinkHealth health;
  std::vector<std::string> to_check;
  for (const ShortcutLink& link : links) {
    if (health.contains(link.address)) continue;
    const LinkResult* cached =
        run.recheck ? nullptr : cache.Fresh(link.address, now, run.cache_age_seconds);
    if (cached != nullptr) {
      health[link.address] = *cached;
    } else {
      health[link.address] = LinkResult{};
      if (IsWebAddress(link.address)) to_check.push_back(link.address);
    }
  }
  if (to_check.empty()) return health;

  LinkHealth checked = CheckAddresses(to_check, run.check);
  // Results are stamped as they settle, so the cache is written as of now.
  const std::int64_t checked_by = static_cast<std::int64_t>(std::time(nullptr));
  for (auto& [address, result] : checked) {
    cache.Store(address, result);
    health[address] = std::move(result);
  }
  if (Status made = MakeFolders(cache_path.substr(0, cache_path.find_last_of(kSeparators)), 0700);
      !made.ok()) {
    warnings.push_back(made.message());
    return health;
  }
  // Entries are kept a week beyond their use, so that a longer cache time
  // given once still finds them.
  const std::int64_t keep = std::max<std::int64_t>(run.cache_age_seconds, 7 * 24 * 3600);
  if (Status written = fs.WriteFileAtomically(cache_path, cache.Serialize(checked_by, keep));
      !written.ok()) {
    warnings.push_back(written.message());
  }
  return health;
}

}  // namespace sylvadex
