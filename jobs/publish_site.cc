#include "jobs/publish_site.h"

namespace sylvadex {

Status PutSite(FileSystem& fs, const PublishTarget& target, const SitePublishOptions& options,
               JobProgress& progress, SitePublishReport& report, const PublishLimits& limits) {
  const Status published = PublishSite(
      fs, target, options,
      [&progress](const SitePublishProgress& now) {
        progress.Sent(
            TransferCounts{now.files_done, now.files_total, now.bytes_done, now.bytes_total});
        return progress.cancelled() ? PublishProgressAction::kCancel
                                    : PublishProgressAction::kContinue;
      },
      limits, report);
  if (published.ok()) return published;
  // The publisher's report says what stopped it; its kind says so from here on.
  if (report.in_the_way) return Status::Failure(StatusKind::kInTheWay, published.message());
  if (progress.cancelled()) return Status::Cancelled(published.message());
  return published;
}

}  // namespace sylvadex
