#pragma once

#include "core/file_system.h"
#include "core/status.h"
#include "jobs/progress.h"
#include "publish/publisher.h"
#include "publish/site_publisher.h"

namespace sylvadex {

// Publishes the site of the page target.local_file (see PublishSite),
// telling `progress` the files and bytes sent and stopping once its cancel
// flag is set. The outcome's kind says what the front end may do: kInTheWay
// when a remote file that no earlier publish put there stands where the
// site puts one (publishing again with options.overwrite replaces it),
// kCancelled when it was stopped; the message says what is on the server.
Status PutSite(FileSystem& fs, const PublishTarget& target, const SitePublishOptions& options,
               JobProgress& progress, SitePublishReport& report,
               const PublishLimits& limits = PublishLimits());

}  // namespace sylvadex
