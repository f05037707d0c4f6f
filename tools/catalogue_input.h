#pragma once
// The addresses of a catalogue, read one at a time as they are needed: from
// the command line, or one a line from a file or standard input. Each comes
// checked; one that cannot be resolved carries the reason instead.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "text/text_operations.h"

namespace lichuan {

// Longer lines are refused rather than held: no address is that long.
inline constexpr size_t kMaxAddressLineBytes = 64 * 1024;
// Why an address with a character the code page cannot hold is not tried.
inline constexpr const char* kUnholdableAddress =
    "the address holds a character the code page cannot hold, or is not UTF-8";

struct CatalogueAddress {
  std::string typed;    // UTF-8 as given (for an over-long line, its start)
  Text address;         // in the ANSI code page, when `problem` is empty
  std::string problem;  // why the address is not tried (UTF-8), or empty
};

// The address as a person gave it, checked: no control characters, not over
// kMaxAddressLineBytes, and every character one the code page can hold (an
// address is never fetched with a character replaced).
CatalogueAddress CheckAddress(std::string typed);

class AddressSource {
 public:
  virtual ~AddressSource() = default;
  // The next address, or false at the end.
  virtual bool Next(CatalogueAddress& next) = 0;
  // How many there are, when that is known.
  virtual std::optional<size_t> Total() const = 0;
};

class ArgumentAddresses : public AddressSource {
 public:
  explicit ArgumentAddresses(std::vector<std::string> addresses) : addresses_(std::move(addresses)) {}
  bool Next(CatalogueAddress& next) override;
  std::optional<size_t> Total() const override { return addresses_.size(); }

 private:
  std::vector<std::string> addresses_;
  size_t next_ = 0;
};

// One address a line; blank lines and lines starting with "#" are skipped,
// and one carriage return before the line feed is dropped (files written on
// Windows). Reads through a fixed buffer, so memory does not grow with the file.
class LineAddresses : public AddressSource {
 public:
  // Does not take ownership of `file`. `total` is what Total() reports.
  explicit LineAddresses(std::FILE* file, std::optional<size_t> total = std::nullopt)
      : file_(file), total_(total) {}
  bool Next(CatalogueAddress& next) override;
  std::optional<size_t> Total() const override { return total_; }

  // The next line without its line feed; false at the end. `overlong` tells
  // that the line was longer than kMaxAddressLineBytes: only the start of it
  // is kept, one byte past the limit.
  bool ReadLine(std::string& line, bool& overlong);

 private:
  std::FILE* file_;
  std::optional<size_t> total_;
  std::vector<char> buffer_ = std::vector<char>(64 * 1024);
  size_t begin_ = 0, end_ = 0;
};

// How many addresses the file at `path` holds, by the rules of LineAddresses,
// read through once; nullopt when it is not a regular file that can be read.
std::optional<size_t> CountAddressLines(const std::string& path);

}  // namespace lichuan
