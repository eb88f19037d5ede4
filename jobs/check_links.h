#pragma once

#include "core/file_system.h"
#include "core/status.h"
#include "jobs/build.h"
#include "jobs/progress.h"
#include "jobs/resolve.h"

namespace sylvadex {

// The link check of a build (a LinkCheckJob): the addresses of the
// shortcuts the page for `build` lists, read from `tree` (null: the folder
// tree at the start path, through `fs`), checked with the
// cache of earlier results in `fs` (build.recheck: whatever it holds;
// build.cache_age_seconds: how long a result is used again), telling
// `progress` how far it has got. What cannot be read is left out here as on
// the page. Cancelled once progress.cancel() is set.
Status CheckLinks(const ResolvedBuild& build, const TreeSource* tree, FileSystem& fs,
                  JobProgress& progress, LinkCheckReport& report);

// CheckLinks with `fs` bound, as BuildServices::check_links takes it.
LinkCheckJob LinkCheckWith(FileSystem& fs);

}  // namespace sylvadex
