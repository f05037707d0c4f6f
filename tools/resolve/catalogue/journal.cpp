#include "tools/resolve/catalogue/journal.h"

#include <cstdio>
#include <vector>

#include "tools/resolve/catalogue/civil_date.h"
#include "tools/resolve/catalogue/json_scan.h"
#include "tools/resolve/console/control_escape.h"

namespace lichuan {
namespace {

// The key an address is kept under: as JsonString escapes it, without quotes.
std::string Key(const std::string& typed) {
  const std::string json = JsonString(typed);
  return json.substr(1, json.size() - 2);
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
  // Read in pieces, so that memory follows the addresses, not the file.
  std::vector<char> buffer(1u << 20);
  std::string carried;
  for (;;) {
    const long got = file->Read(buffer.data(), buffer.size(), problem);
    if (got < 0) return nullptr;
    if (got == 0) break;
    std::string_view piece(buffer.data(), static_cast<size_t>(got));
    if (!carried.empty()) {
      const size_t end = piece.find('\n');
      if (end == std::string_view::npos) {
        carried.append(piece);
        continue;
      }
      carried.append(piece.substr(0, end + 1));
      journal->Load(carried);
      carried.clear();
      piece.remove_prefix(end + 1);
    }
    const size_t lastEnd = piece.rfind('\n');
    const size_t whole = lastEnd == std::string_view::npos ? 0 : lastEnd + 1;
    journal->Load(piece.substr(0, whole));
    carried.assign(piece.substr(whole));
  }
  if (!carried.empty()) journal->Load(carried);
  journal->file_ = std::move(file);
  return journal;
}

void Journal::Load(std::string_view text) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      // A last line without its line feed was cut short by a stop or a crash.
      ++lines_;
      ++skipped_;
      endsMidLine_ = true;
      return;
    }
    LoadLine(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  endsMidLine_ = false;
}

void Journal::LoadLine(std::string_view line) {
  if (line.empty()) return;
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
  Entry& entry = latest_[std::string(address.substr(1, address.size() - 2))];
  entry.finished = when;
  entry.fileChecked = !file.empty() && file != "null";
  if (reason == "null")
    entry.line.assign(line);
  else
    entry.line.clear();
}

std::optional<AddressRecord> Journal::Reuse(const CatalogueAddress& input, std::time_t now, long long maxAge,
                                            bool needFile) const {
  if (maxAge <= 0) return std::nullopt;
  const auto found = latest_.find(Key(input.typed));
  if (found == latest_.end()) return std::nullopt;
  const Entry& entry = found->second;
  if (entry.line.empty() || (needFile && !entry.fileChecked) || now - entry.finished >= maxAge)
    return std::nullopt;
  AddressRecord record;
  record.typed = input.typed;
  record.journalJson = entry.line;
  bool readable = true;
  ScanJsonObject(entry.line, [&](std::string_view key, std::string_view value) {
    if (key == "download") {
      const std::optional<std::string> download = JsonStringValue(value);
      readable = readable && download.has_value();
      record.download = download.value_or("");
    } else if (key == "seconds") {
      record.seconds = 0;
    } else if (key == "file" && value != "null") {
      FileFacts facts;
      ScanJsonObject(value, [&](std::string_view member, std::string_view raw) {
        if (member == "status") facts.status = static_cast<long>(JsonIntegerValue(raw).value_or(0));
        if (member == "size") facts.size = JsonIntegerValue(raw);
        if (member == "type") facts.type = JsonStringValue(raw).value_or("");
        if (member == "name") facts.name = JsonStringValue(raw).value_or("");
        if (member == "address") facts.address = JsonStringValue(raw).value_or("");
      });
      record.file = std::move(facts);
    }
  });
  if (!readable || record.download.empty()) return std::nullopt;
  // The line as printed: the record with the time it finished, without the
  // line feed.
  return record;
}

bool Journal::Append(const AddressRecord& record, std::time_t finished, std::string& problem) {
  std::string line = JsonRecord(record);
  line.insert(line.size() - 1, ",\"finished\":\"" + Rfc3339(finished) + "\"");
  line += '\n';
  std::lock_guard lock(mutex_);
  if (endsMidLine_) {
    // A torn last line is ended, so that it stays one bad line on its own.
    line.insert(0, "\n");
    endsMidLine_ = false;
  }
  return file_->Append(line, problem);
}

}  // namespace lichuan
