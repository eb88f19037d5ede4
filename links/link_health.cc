#include "links/link_health.h"

#include "core/address.h"

namespace sylvadex {

std::string_view LinkStatusName(LinkStatus status) {
  switch (status) {
    case LinkStatus::kOk:
      return "ok";
    case LinkStatus::kMoved:
      return "moved";
    case LinkStatus::kDead:
      return "dead";
    case LinkStatus::kUnverified:
      return "unverified";
    case LinkStatus::kNotChecked:
      break;
  }
  return "not checked";
}

bool IsWebAddress(std::string_view address) {
  const std::string scheme = AddressScheme(address);
  return scheme == "http" || scheme == "https";
}

void LinkTally::Add(LinkStatus status) {
  switch (status) {
    case LinkStatus::kOk:
      ++ok;
      break;
    case LinkStatus::kMoved:
      ++moved;
      break;
    case LinkStatus::kDead:
      ++dead;
      break;
    case LinkStatus::kUnverified:
      ++unverified;
      break;
    case LinkStatus::kNotChecked:
      ++not_checked;
      return;
  }
  ++links;
}

std::string LinkSummary(const LinkTally& tally) {
  return std::to_string(tally.links) + " links: " + std::to_string(tally.ok) + " ok, " +
         std::to_string(tally.moved) + " moved, " + std::to_string(tally.dead) + " dead, " +
         std::to_string(tally.unverified) + " unverified";
}

}  // namespace sylvadex
