#include "jobs/check_links.h"

#include "links/link_checker.h"
#include "walk/walker.h"

namespace sylvadex {

Status CheckLinks(const ResolvedBuild& build, const TreeSource* tree, FileSystem& fs,
                  JobProgress& progress, LinkCheckReport& report) {
  const std::atomic<bool>* cancel = progress.cancel();
  if (Status collected = CollectShortcutLinks(build.fields, fs, report.links, cancel, tree);
      !collected.ok()) {
    return progress.cancelled() ? Status::Cancelled(kCancelledMessage) : collected;
  }
  if (progress.cancelled()) return Status::Cancelled(kCancelledMessage);
  LinkCheckRun run;
  run.recheck = build.recheck;
  if (build.cache_age_seconds) run.cache_age_seconds = *build.cache_age_seconds;
  run.check.cancel = cancel;
  run.check.progress = [&progress](std::size_t done, std::size_t total) {
    progress.CheckingLinks(done, total);
  };
  report.health = CheckShortcutLinks(fs, report.links, run, report.warnings);
  if (progress.cancelled()) return Status::Cancelled(kCancelledMessage);
  return Status::Ok();
}

LinkCheckJob LinkCheckWith(FileSystem& fs) {
  return [&fs](const ResolvedBuild& build, const TreeSource* tree, JobProgress& progress,
               LinkCheckReport& report) { return CheckLinks(build, tree, fs, progress, report); };
}

}  // namespace sylvadex
