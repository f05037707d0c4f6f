#pragma once
// The demo site as a real download site's pages are: navigation, an ad that
// changes every day, "related software" lists, inline scripts holding other
// addresses, dates, and software ids in several ranges, around the links the
// markers cut. `day` changes what a real site changes from one day to the
// next; a template change changes the markup around one hop's link, as a
// site's redesign does. What a marker proposal learnt on one day's pages of
// some addresses must still cut on another day's pages of others.

#include <optional>
#include <string>
#include <string_view>

#include "text/text_operations.h"

namespace lichuan::demo {

enum class SiteChange {
  None,
  ClassRenamed,      // hop 2: the list item's class renamed
  AttributeOrder,    // hop 1: href before target
  Quotes,            // hop 2: single quotes
  Whitespace,        // hop 3: spaces inside the script call, LF line ends
  Wrapper,           // hop 2: the link wrapped in a span
  DataAttribute,     // hop 2: the link moved into a data- attribute, href a placeholder
  MirrorsReordered,  // hop 2: the fast mirror first, the classes renumbered
  Utf8,              // every page in UTF-8; hop 2's item gains a Chinese title
  ScriptVariable,    // hop 3: the address in a script variable, the call taking the variable
  AdBeforeLink,      // hop 1: the day's ad call right before the link
  StaleComment,      // hop 2: the old item left in a comment before a renamed one
  LinkLengthened,    // hop 3: the final address gains a per-address key
};

// The change named `name` ("none", "class", "attribute-order", "quotes",
// "whitespace", "wrapper", "data-attribute", "mirrors", "utf8",
// "script-variable", "ad", "comment", "lengthened"), or nullopt.
std::optional<SiteChange> ParseSiteChange(std::string_view name);

// The software id of chain `chain` (from 0): ids in several ranges, of 4 to
// 8 digits, as a site that grew over years numbers its pages.
std::string ChainId(size_t chain);

// The paths of a chain's pages and file.
std::string SoftwarePath(const std::string& id);
std::string ListPath(const std::string& id);
std::string ScriptPath(const std::string& id);
std::string FilePath(const std::string& id);

// The final address of chain `id` on a site at `origin`, as its script
// page hands it out under `change`.
std::string FinalAddress(const std::string& origin, const std::string& id, SiteChange change);

// The page of `hop` (1 to 3) of chain `id` on day `day`, in CP936.
Text RealisticPage(int hop, const std::string& id, int day, SiteChange change, const std::string& origin);

}  // namespace lichuan::demo
