#pragma once
// The words a failure is told in, in one place: in a record's reason, in
// --trace's hop lines, and in the summary's groups.

#include <string>

#include "catalogue/record.h"

namespace lichuan {

class FailureWording {
 public:
  // What went wrong with one hop: "fetch failed: ...", "start marker
  // missing; nearest: ...", "end marker missing on an HTTP 503 page", ...;
  // with the attempts made when there were several. A record's reason.
  static std::string Hop(const HopRecord& hop);

  // The same without the details that differ from page to page (the near
  // match, the attempts).
  static std::string HopKind(const HopRecord& hop);

  // " (after N attempts)" when a hop took several, else nothing.
  static std::string Attempts(const HopRecord& hop);

  // The failure of a whole record, as its TSV field and its report say it:
  // "hop N: REASON", "input: REASON" for an address that was refused, or
  // "file: REASON" for a file that failed its check; empty when resolved.
  static std::string Record(const AddressRecord& record);

  // The group a failure counts in: its hop and what went wrong, without what
  // differs from page to page: the near match of a missing marker, the
  // number of attempts, and the numbers in a fetch failure (ports,
  // milliseconds), written as "#". A marker missing on an HTTP error page is
  // a group of its own, apart from the same marker missing on a page served
  // as found; markers that cut something that is no link are "markers match
  // the wrong place". A file that failed its check counts by its kind:
  // "file: HTTP 404".
  static std::string Group(const AddressRecord& record);
};

}  // namespace lichuan
