#pragma once

#include <functional>
#include <string>

#include "pagegen/status.h"
#include "pagegen/walk_events.h"

namespace sylvadex {

// Takes the page text written so far away (writes it out and clears it),
// so that the text held in memory stays small whatever the tree.
using PageDrain = std::function<Status(std::string& page_text)>;

// The sections of the classic page: for each folder a heading (its name
// with the first letter upper-case and the rest lower-case) and a bulleted
// list of its files, with the sections of its subfolders nested in the list.
// A file is a link by bare name, or by "file://" address when `local`; a
// picture is shown inline with its name under it; a shortcut gives one link
// per address. A section continued from the previous page says so in its
// heading. With a `drain`, the text is handed over whenever it passes a
// megabyte.
class ClassicBody final : public WalkSink {
 public:
  ClassicBody(std::string& out, bool local, PageDrain drain = nullptr)
      : out_(out), local_(local), drain_(std::move(drain)) {}

  Status BeginFolder(const FolderEvent& folder) override;
  Status Item(const ItemEvent& item) override;
  Status EndFolder() override;

 private:
  void AppendTarget(const ItemEvent& item);
  Status DrainIfLarge();

  std::string& out_;
  const bool local_;
  const PageDrain drain_;
};

}  // namespace sylvadex
