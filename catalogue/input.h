#pragma once
// The addresses of a catalogue, read one at a time as they are needed: from
// the command line, or one a line from a file or standard input. Each comes
// checked; one that cannot be resolved carries the reason instead.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "text/text_operations.h"

namespace lichuan {

// Longer lines are refused rather than held: no address is that long.
inline constexpr size_t kMaxAddressLineBytes = 64 * 1024;
// Why an address that is not UTF-8, or holds a character CP936 cannot hold,
// is not tried.
inline constexpr const char* kUnholdableAddress =
    "the address holds a character the code page cannot hold, or is not UTF-8";

// Why a line that is no address a page can be fetched from is not tried.
inline constexpr const char* kNotAnAddress = "not an http or https address";

struct CatalogueAddress {
  std::string typed;    // UTF-8 as given (for an over-long line, its start)
  Text address;         // in CP936, when `problem` is empty
  std::string problem;  // why the address is not tried (UTF-8), or empty
};

// The address as a person gave it, checked: not over kMaxAddressLineBytes,
// without the spaces and control characters around it (TrimTypedAddress), no
// control character inside it, an http:// or https:// address, and every
// character one CP936 can hold (an address is never fetched with a
// character replaced).
CatalogueAddress CheckAddress(std::string typed);

class AddressSource {
 public:
  virtual ~AddressSource() = default;
  // The next address, or false at the end (or once interrupted).
  virtual bool Next(CatalogueAddress& next) = 0;
  // How many there are, when that is known.
  virtual std::optional<size_t> Total() const = 0;
  // Whether Next() would return without waiting for input. False when that
  // is not known.
  virtual bool Ready() const { return false; }
  // Makes a Next() waiting for input on another thread, and every later one,
  // return false.
  virtual void Interrupt() {}
  // Why reading stopped early, or empty.
  virtual std::string Problem() const { return {}; }
};

class ArgumentAddresses : public AddressSource {
 public:
  explicit ArgumentAddresses(std::vector<std::string> addresses) : addresses_(std::move(addresses)) {}
  bool Next(CatalogueAddress& next) override;
  std::optional<size_t> Total() const override { return addresses_.size(); }
  bool Ready() const override { return true; }

 private:
  std::vector<std::string> addresses_;
  size_t next_ = 0;
};

// Bytes from a file, a pipe or a terminal, handed on as soon as any arrive.
class InputStream {
 public:
  virtual ~InputStream() = default;
  // Up to `size` bytes once there are any: how many, 0 at the end or once
  // interrupted, -1 on an error (Problem() says which).
  virtual long Read(char* data, size_t size) = 0;
  // Ends a Read waiting on another thread, and every later one, with 0.
  virtual void Interrupt() = 0;
  virtual std::string Problem() const = 0;
};

// Standard input, or the file at `path` (UTF-8); null with `problem` set when
// it cannot be opened.
std::unique_ptr<InputStream> OpenStandardInput();
std::unique_ptr<InputStream> OpenInputFile(const std::string& path, std::string& problem);

// One address a line; blank lines and lines starting with "#" are skipped,
// one carriage return before the line feed is dropped and a UTF-8 byte-order
// mark at the start is skipped (files written on Windows). A line is handed
// on as soon as its line feed arrives; memory does not grow with the input.
class LineAddresses : public AddressSource {
 public:
  // Does not take ownership of `input`. `total` is what Total() reports.
  explicit LineAddresses(InputStream& input, std::optional<size_t> total = std::nullopt)
      : input_(input), total_(total) {}
  bool Next(CatalogueAddress& next) override;
  std::optional<size_t> Total() const override { return total_; }
  // An address's whole line is already read.
  bool Ready() const override;
  void Interrupt() override { input_.Interrupt(); }
  std::string Problem() const override { return input_.Problem(); }

  // The next line without its line feed; false at the end. `overlong` tells
  // that the line was longer than kMaxAddressLineBytes: only the start of it
  // is kept, one byte past the limit.
  bool ReadLine(std::string& line, bool& overlong);

 private:
  InputStream& input_;
  std::optional<size_t> total_;
  std::vector<char> buffer_ = std::vector<char>(64 * 1024);
  size_t begin_ = 0, end_ = 0;
  bool started_ = false;  // whether the first bytes were looked at for a byte-order mark
};

// How many addresses the file at `path` holds, by the rules of LineAddresses,
// read through once; nullopt when it is not a regular file that can be read.
std::optional<size_t> CountAddressLines(const std::string& path);

}  // namespace lichuan
