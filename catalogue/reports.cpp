/*
 * Builds a CI job's two reports from catalogue records fed in input order. Add sorts each record
 * into resolved or failed and, for failures, tallies its kind with the position of its first case
 * and up to five example addresses. JUnit writes one testcase per added case and then one skipped
 * testcase per named address not done. Markdown writes the totals, then the kinds ordered by
 * count. XmlEscaped and MarkdownCode make arbitrary address text fit each format, and
 * RecordedAddresses keeps every address handed out under a mutex so another thread can read them.
 */
#include "catalogue/reports.h"

#include <algorithm>
#include <cstdio>

#include "catalogue/control_escape.h"
#include "catalogue/failure_wording.h"
#include "catalogue/summary.h"
#include "text/utf8.h"
#include "web/address_parts.h"

namespace lichuan {
namespace {

// The cap on example addresses kept for each failure kind.
constexpr size_t kExamples = 5;
// U+FFFD in UTF-8, written in place of anything XML 1.0 cannot carry.
constexpr const char* kReplacement = "\xEF\xBF\xBD";

// The length of the UTF-8 sequence at `at`, 0 where none starts or where it
// is U+FFFE or U+FFFF, which XML does not allow.
size_t XmlCharacterLength(std::string_view text, size_t at) {
  const std::string_view rest = text.substr(at);
  if (rest.starts_with("\xEF\xBF\xBE") || rest.starts_with("\xEF\xBF\xBF")) return 0;
  return Utf8SequenceLength(rest);
}

// Negative times are clamped to zero, so 1.23456 gives "1.235" and -0.5 gives "0.000".
std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", std::max(0.0, seconds));
  return text;
}

}  // namespace

std::string XmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default: {
        const size_t length = XmlCharacterLength(text, i);
        // Only one byte is skipped here, so the next byte is tried as a fresh start and each bad
        // byte gets its own replacement.
        if (length == 0 || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += kReplacement;
          ++i;
          continue;
        }
        out.append(text.substr(i, length));
        i += length;
        continue;
      }
    }
    // Reached only by the single-byte escapes above; the default branch advances on its own and
    // continues.
    ++i;
  }
  return out;
}

std::string MarkdownCode(std::string_view text) {
  std::string inner = EscapeControls(text);
  size_t longest = 0;
  // Finds the longest run of backticks so the fence can be one longer. For "a``b" the longest run
  // is 2 and the fence is "```".
  for (size_t i = 0, run = 0; i < inner.size(); ++i) {
    run = inner[i] == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  std::string escaped;
  for (const char c : inner) {
    // An unescaped '|' would split the table cell.
    if (c == '|') escaped += '\\';
    escaped += c;
  }
  const std::string fence(longest + 1, '`');
  // A span that starts or ends with a backtick (or a space) needs a space
  // inside its fence, which the renderer strips.
  const bool pad =
      !escaped.empty() && (escaped.front() == '`' || escaped.back() == '`' || escaped.front() == ' ');
  return fence + (pad ? " " : "") + escaped + (pad ? " " : "") + fence;
}

std::string AddressHost(std::string_view address) {
  const AddressParts parts = SplitAddress(address);
  if (!parts.hasAuthority) return "";
  // A host that no request accepts ("h:1", "[::1]x") is named by what
  // stands before its first ":", or by the IPv6 literal it starts with.
  const std::string_view host = parts.host;
  // "[::1]x" gives "[::1]". With no ']', find returns npos and npos + 1 wraps to 0, so the result
  // is "".
  if (host.starts_with('[')) return std::string(host.substr(0, host.find(']') + 1));
  // "h:1" gives "h". A host with no ':' is returned whole.
  return std::string(host.substr(0, host.find(':')));
}

bool RecordedAddresses::Next(CatalogueAddress& next) {
  if (!source_.Next(next)) return false;
  std::lock_guard lock(mutex_);
  // The lock is taken only after source_.Next returns, so a slow input never blocks Handed.
  handed_.push_back(next.typed);
  return true;
}

std::vector<std::string> RecordedAddresses::Handed() const {
  std::lock_guard lock(mutex_);
  return handed_;
}

void CatalogueReports::Add(const AddressRecord& record) {
  Case c;
  c.name = record.typed;
  c.host = AddressHost(record.typed);
  // Records taken from the journal get a time of zero, because nothing was fetched in this run.
  c.seconds = record.journalJson.empty() ? record.seconds : 0;
  if (!record.journalJson.empty()) ++fromJournal_;
  if (record.Resolved()) {
    ++resolved_;
  } else {
    ++failed_;
    c.reason = FailureWording::Record(record);
    c.kind = FailureWording::Group(record);
    Kind& kind = kinds_[c.kind];
    // Keeps the index in cases_ of this kind's first failure, which Markdown uses to break ties.
    if (kind.count++ == 0) kind.first = cases_.size();
    if (kind.examples.size() < kExamples) kind.examples.push_back(record.typed);
  }
  cases_.push_back(std::move(c));
}

std::string CatalogueReports::JUnit(double seconds) const {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // Tests counts written cases plus named addresses not done, and the same named addresses are
  // reported as skipped.
  xml += "<testsuite name=\"lichuan-resolve\" tests=\"" + std::to_string(cases_.size() + notDone_.size()) +
         "\" failures=\"" + std::to_string(failed_) + "\" errors=\"0\" skipped=\"" +
         std::to_string(notDone_.size()) + "\" time=\"" + Seconds(seconds) + "\">\n";
  for (const Case& c : cases_) {
    xml += "  <testcase name=\"" + XmlEscaped(c.name) + "\" classname=\"" + XmlEscaped(c.host) +
           "\" time=\"" + Seconds(c.seconds) + "\"";
    if (c.reason.empty()) {
      xml += "/>\n";
      continue;
    }
    xml += ">\n    <failure message=\"" + XmlEscaped(c.reason) + "\" type=\"" + XmlEscaped(c.kind) + "\">" +
           XmlEscaped(c.reason) + "</failure>\n  </testcase>\n";
  }
  for (const std::string& name : notDone_)
    xml += "  <testcase name=\"" + XmlEscaped(name) + "\" classname=\"" + XmlEscaped(AddressHost(name)) +
           "\" time=\"0.000\">\n    <skipped message=\"not done: the run was stopped\"/>\n  </testcase>\n";
  return xml + "</testsuite>\n";
}

std::string CatalogueReports::Markdown(size_t unnamedNotDone) const {
  std::string md = "## lichuan-resolve\n\n";
  md += "| resolved | failed | from the journal | not done |\n|---:|---:|---:|---:|\n";
  md += "| " + std::to_string(resolved_) + " | " + std::to_string(failed_) + " | " +
        std::to_string(fromJournal_) + " | " + std::to_string(notDone_.size() + unnamedNotDone) + " |\n";
  if (kinds_.empty()) return md;
  std::vector<std::pair<const std::string*, const Kind*>> kinds;
  for (const auto& [name, kind] : kinds_) kinds.emplace_back(&name, &kind);
  // Kinds sort by count, highest first, with ties going to the earlier first failure. With A(3,
  // first 7), B(3, first 2) and C(5), the order is C, B, A.
  std::sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) {
    return a.second->count != b.second->count ? a.second->count > b.second->count
                                              : a.second->first < b.second->first;
  });
  md += "\n| failure | count | examples |\n|---|---:|---|\n";
  for (const auto& [name, kind] : kinds) {
    md += "| " + MarkdownCode(*name) + " | " + std::to_string(kind->count) + " |";
    for (size_t i = 0; i < kind->examples.size(); ++i)
      md += (i == 0 ? " " : ", ") + MarkdownCode(kind->examples[i]);
    md += " |\n";
  }
  return md;
}

}  // namespace lichuan
