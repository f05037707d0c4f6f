#include "tools/resolve/catalogue/journal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "text/concat.h"
#include "tools/resolve/catalogue/civil_date.h"
#include "tools/resolve/catalogue/json_scan.h"
#include "tools/resolve/console/control_escape.h"

namespace lichuan {
namespace {

// A journal line longer than this is not one this program wrote: it is
// counted as unreadable without being held whole.
constexpr size_t kMaxLineBytes = 8u << 20;

// The key an address is kept under: as JsonString escapes it, without the
// quotes around it.
std::string_view Key(const std::string& json) { return std::string_view(json).substr(1, json.size() - 2); }

constexpr std::string_view kAddressStart = "{\"address\":\"";

// The address of a line as this program writes it, `{"address":"…",` at its
// start, as escaped in JSON; empty when the line begins otherwise.
std::string_view LeadingAddress(std::string_view line) {
  if (line.substr(0, kAddressStart.size()) != kAddressStart) return {};
  size_t at = kAddressStart.size() - 1;
  if (!json_scan::SkipString(line, at) || at >= line.size() || line[at] != ',') return {};
  return line.substr(kAddressStart.size(), at - 1 - kAddressStart.size());
}

// The raw "download" value of a line whose address, `addressLength` bytes as
// escaped, LeadingAddress found: where this program writes it, right after
// the address, else wherever the line holds it.
std::string_view DownloadValue(std::string_view line, size_t addressLength) {
  constexpr std::string_view kDownload = "\",\"download\":";
  const size_t at = kAddressStart.size() + addressLength;
  if (line.substr(at, kDownload.size()) == kDownload) {
    size_t end = at + kDownload.size();
    if (json_scan::SkipString(line, end))
      return line.substr(at + kDownload.size(), end - at - kDownload.size());
  }
  std::string_view download;
  ScanJsonObject(line, [&](std::string_view key, std::string_view value) {
    if (key == "download") download = value;
  });
  return download;
}

// The "file" object of a line, read into `facts`; false when it is not one.
bool ReadFileFacts(std::string_view object, FileFacts& facts) {
  return ScanJsonObject(object, [&](std::string_view member, std::string_view raw) {
    if (member == "status") facts.status = static_cast<long>(JsonIntegerValue(raw).value_or(0));
    if (member == "size") facts.size = JsonIntegerValue(raw);
    if (member == "type") facts.type = JsonStringValue(raw).value_or("");
    if (member == "name") facts.name = JsonStringValue(raw).value_or("");
    if (member == "address") facts.address = JsonStringValue(raw).value_or("");
  });
}

// Whether a line ends as this program ends every line: with the time it
// finished. A line cut short by a stop does not.
bool EndsWithFinished(std::string_view line) {
  constexpr std::string_view kKey = ",\"finished\":\"";
  constexpr size_t kTail = kKey.size() + 20 + 2;
  if (line.size() < kTail) return false;
  const std::string_view tail = line.substr(line.size() - kTail);
  return tail.substr(0, kKey.size()) == kKey && tail.substr(kTail - 2) == "\"}" &&
         ParseRfc3339(tail.substr(kKey.size(), 20)) >= 0;
}

}  // namespace

std::string Rfc3339(std::time_t when) {
  const long long seconds = static_cast<long long>(when);
  long long days = seconds / 86400, rest = seconds % 86400;
  if (rest < 0) rest += 86400, --days;
  // The civil date of a day count (the inverse of DaysFromCivil).
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned mp = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = static_cast<long long>(yearOfEra) + era * 400 + (month <= 2);
  char text[40];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", year, month, day, rest / 3600,
                rest / 60 % 60, rest % 60);
  return text;
}

std::time_t ParseRfc3339(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SSZ, as Rfc3339 writes it.
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z')
    return -1;
  const auto number = [&](size_t at, size_t length) {
    long long value = 0;
    for (size_t i = at; i < at + length; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1LL;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const long long year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const long long hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60)
    return -1;
  const long long days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return static_cast<std::time_t>(days * 86400 + hour * 3600 + minute * 60 + second);
}

std::optional<long long> ParseMaxAge(const std::string& text) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  long long unit = 1;
  std::string digits = text;
  switch (text.back()) {
    case 's': digits.pop_back(); break;
    case 'm': unit = 60, digits.pop_back(); break;
    case 'h': unit = 3600, digits.pop_back(); break;
    case 'd': unit = 86400, digits.pop_back(); break;
    default: break;
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoll(digits) * unit;
}

std::unique_ptr<Journal> Journal::Open(const std::string& path, std::string& problem, bool& locked) {
  JournalFile::Outcome outcome = JournalFile::Outcome::Failed;
  std::unique_ptr<JournalFile> file = JournalFile::Open(path, outcome, problem);
  locked = outcome == JournalFile::Outcome::Locked;
  if (!file) return nullptr;
  auto journal = std::make_unique<Journal>();
  // Read in blocks from the end, so that memory follows the addresses, not
  // the file. `carried` holds the start of the block read before (a later
  // one) up to its first line feed: the end of a line that began earlier.
  constexpr size_t kBlock = 1u << 20;
  // Room for a block and the line carried after it; grown (without being
  // cleared first) only for a line longer than a block.
  std::unique_ptr<char[]> buffer;
  size_t room = 0;
  std::string carried;
  bool dropping = false;  // the block read before began inside a line too long to hold
  for (long long position = file->Size(); position > 0;) {
    const size_t size = static_cast<size_t>(std::min<long long>(position, kBlock));
    position -= static_cast<long long>(size);
    if (room < size + carried.size()) {
      room = size + std::max<size_t>(carried.size(), 64u << 10);
      buffer = std::make_unique_for_overwrite<char[]>(room);
    }
    for (size_t got = 0; got < size;) {
      const long read =
          file->ReadAt(position + static_cast<long long>(got), buffer.get() + got, size - got, problem);
      if (read < 0) return nullptr;
      if (read == 0) {
        problem = "the file became shorter while it was read";
        return nullptr;
      }
      got += static_cast<size_t>(read);
    }
    std::copy(carried.begin(), carried.end(), buffer.get() + size);
    std::string_view text(buffer.get(), size + carried.size());
    if (dropping) {
      // What follows this block's last line feed began the line dropped.
      const size_t end = text.rfind('\n');
      if (end == std::string_view::npos) continue;
      text = text.substr(0, end + 1);
      dropping = false;
    }
    if (position == 0) {
      journal->LoadLines(text, 0);
      break;
    }
    const size_t end = text.find('\n');
    const size_t head = end == std::string_view::npos ? text.size() : end + 1;
    journal->LoadLines(text.substr(head), position + static_cast<long long>(head));
    if (head > kMaxLineBytes) {
      journal->Unreadable(text[head - 1] != '\n');
      dropping = true;
      carried.clear();
    } else {
      carried.assign(text.substr(0, head));
    }
  }
  journal->file_ = std::move(file);
  return journal;
}

void Journal::Load(std::string_view text) {
  text_.assign(text);
  LoadLines(text_, 0);
}

void Journal::LoadLines(std::string_view text, long long offset) {
  // Where each line ends, found forwards (memchr is fast), then the lines
  // read from the last back.
  std::vector<size_t>& ends = lineEnds_;
  ends.clear();
  for (size_t at = 0;;) {
    const void* found = std::memchr(text.data() + at, '\n', text.size() - at);
    if (found == nullptr) break;
    at = static_cast<size_t>(static_cast<const char*>(found) - text.data());
    ends.push_back(at);
    ++at;
  }
  const size_t whole = ends.empty() ? 0 : ends.back() + 1;
  if (whole < text.size()) {
    // A last line without its line feed was cut short by a stop or a crash.
    Unreadable(true);
  }
  for (size_t i = ends.size(); i-- > 0;) {
    const size_t begin = i == 0 ? 0 : ends[i - 1] + 1;
    LoadLine(text.substr(begin, ends[i] - begin), offset + static_cast<long long>(begin));
  }
}

void Journal::Unreadable(bool torn) {
  ++lines_;
  ++skipped_;
  if (torn) endsMidLine_ = true;
}

void Journal::LoadLine(std::string_view line, long long offset) {
  if (line.empty()) return;
  const std::string_view leading = LeadingAddress(line);
  if (!leading.empty() && latest_.find(leading) != latest_.end()) {
    // A later line of this address decided already; this one is only
    // checked to be whole, as a stop would leave it otherwise.
    ++lines_;
    if (!EndsWithFinished(line)) ++skipped_;
    return;
  }
  ++lines_;
  std::string_view address, reason, finished, file;
  const bool whole = ScanJsonObject(line, [&](std::string_view key, std::string_view value) {
    if (key == "address")
      address = value;
    else if (key == "reason")
      reason = value;
    else if (key == "finished")
      finished = value;
    else if (key == "file")
      file = value;
  });
  const std::time_t when = finished.size() == 22 ? ParseRfc3339(finished.substr(1, 20)) : -1;
  if (!whole || address.size() < 2 || address.front() != '"' || reason.empty() || when < 0) {
    ++skipped_;
    return;
  }
  const std::string_view key = address.substr(1, address.size() - 2);
  if (latest_.find(key) != latest_.end())
    return;  // a later line decided (one written otherwise than this program does)
  Entry& entry = latest_.emplace(std::pmr::string(key, &keys_), Entry{}).first->second;
  entry.finished = when;
  entry.fileChecked = !file.empty() && file != "null";
  if (reason != "null") return;
  const auto at = [line](std::string_view part) { return static_cast<uint32_t>(part.data() - line.data()); };
  entry.offset = offset;
  entry.length = static_cast<uint32_t>(line.size());
  if (entry.fileChecked) {
    entry.fileAt = at(file);
    entry.fileLength = static_cast<uint32_t>(file.size());
  }
}

std::optional<std::string> Journal::ReadLine(const JournalLine& where) const {
  const long long end = where.offset + static_cast<long long>(where.length);
  if (!file_) {
    if (end > static_cast<long long>(text_.size())) return std::nullopt;
    return text_.substr(static_cast<size_t>(where.offset), where.length);
  }
  std::lock_guard lock(mutex_);
  const auto inBlock = [&] {
    return blockStart_ >= 0 && where.offset >= blockStart_ &&
           end <= blockStart_ + static_cast<long long>(block_.size());
  };
  if (!inBlock()) {
    // The aligned block that holds the line's start, taken far enough to
    // hold its end too; the file read as it was when opened.
    constexpr long long kLineBlock = 64 << 10;
    if (end > file_->Size()) return std::nullopt;
    const long long start = where.offset / kLineBlock * kLineBlock;
    const long long stop = std::min(file_->Size(), std::max(end, start + kLineBlock));
    block_.resize(static_cast<size_t>(stop - start));
    blockStart_ = -1;
    std::string problem;
    for (size_t got = 0; got < block_.size();) {
      const long read = file_->ReadAt(start + static_cast<long long>(got), block_.data() + got,
                                      block_.size() - got, problem);
      if (read <= 0) return std::nullopt;
      got += static_cast<size_t>(read);
    }
    blockStart_ = start;
  }
  return block_.substr(static_cast<size_t>(where.offset - blockStart_), where.length);
}

std::optional<AddressRecord> Journal::Keep(const CatalogueAddress& input, std::time_t now, long long maxAge,
                                           bool needFile) const {
  if (maxAge <= 0) return std::nullopt;
  const std::string json = JsonString(input.typed);
  const auto found = latest_.find(Key(json));
  if (found == latest_.end()) return std::nullopt;
  const Entry& entry = found->second;
  if (entry.offset < 0 || (needFile && !entry.fileChecked) || now - entry.finished >= maxAge)
    return std::nullopt;
  AddressRecord record;
  record.typed = input.typed;
  record.journalLine = {entry.offset, entry.length, entry.fileAt, entry.fileLength, found->first};
  return record;
}

bool Journal::Complete(AddressRecord& record) const {
  const JournalLine where = std::exchange(record.journalLine, JournalLine{});
  std::optional<std::string> line = ReadLine(where);
  // What the file holds there now is still the line read through at the
  // start (the lock keeps other runs out), or the record says it is not.
  bool same = line && LeadingAddress(*line) == where.address && EndsWithFinished(*line);
  if (same) record.download = JsonStringValue(DownloadValue(*line, where.address.size())).value_or("");
  same = same && !record.download.empty();
  if (same && where.fileLength > 0) {
    record.file.emplace();
    same = ReadFileFacts(std::string_view(*line).substr(where.fileAt, where.fileLength), *record.file);
  }
  if (!same) {
    record.download.clear();
    record.file.reset();
    record.reason =
        "the journal changed under this run: its line for the address is not the one read at the start";
    return false;
  }
  // The line as printed: the record with the time it finished, without the
  // line feed.
  record.journalJson = std::move(*line);
  return true;
}

std::optional<AddressRecord> Journal::Reuse(const CatalogueAddress& input, std::time_t now, long long maxAge,
                                            bool needFile) const {
  std::optional<AddressRecord> record = Keep(input, now, maxAge, needFile);
  if (record && !Complete(*record)) return std::nullopt;
  return record;
}

bool Journal::Append(const AddressRecord& record, std::time_t finished, std::string& problem) {
  const std::string json = JsonRecord(record);
  const std::string when = Rfc3339(finished);
  std::lock_guard lock(mutex_);
  // The record with the time it finished before its closing brace; a torn
  // last line is ended first, so that it stays one bad line on its own.
  const std::string line =
      Concat({endsMidLine_ ? "\n" : "", std::string_view(json).substr(0, json.size() - 1), ",\"finished\":\"",
              when, "\"}\n"});
  endsMidLine_ = false;
  return file_->Append(line, problem);
}

}  // namespace lichuan
