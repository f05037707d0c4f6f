#include "text/code_page_tables.h"

#include <iconv.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace lichuan {
namespace {

// The one code point `bytes` decode to in `decoder`, or 0 when they are not
// exactly one whole character. WCHAR_T is glibc's internal UCS-4, so the
// conversion is a single step.
char32_t DecodeOne(iconv_t decoder, const char* bytes, size_t length) {
  iconv(decoder, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes);
  size_t inLeft = length;
  wchar_t out[2];
  char* outPtr = reinterpret_cast<char*>(out);
  size_t outLeft = sizeof out;
  if (iconv(decoder, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0 ||
      outLeft != sizeof out - sizeof(wchar_t))
    return 0;
  return static_cast<char32_t>(out[0]);
}

std::unique_ptr<ByteTable> BuildByteTable(const char* iconvName) {
  auto table = std::make_unique<ByteTable>();
  table->pairs.assign(static_cast<size_t>(ByteTable::kLeads) * ByteTable::kTrails, 0);
  const iconv_t decoder = iconv_open("WCHAR_T", iconvName);
  if (decoder == reinterpret_cast<iconv_t>(-1)) return table;
  for (int b = 0x80; b <= 0xFF; ++b) {
    const char byte = static_cast<char>(b);
    table->single[b - 0x80] = DecodeOne(decoder, &byte, 1);
  }
  for (int lead = ByteTable::kFirstLead; lead <= 0xFE; ++lead) {
    if (table->single[lead - 0x80] != 0) continue;  // a character on its own, never a lead byte
    for (int trail = ByteTable::kFirstTrail; trail <= 0xFE; ++trail) {
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      table->pairs[static_cast<size_t>(lead - ByteTable::kFirstLead) * ByteTable::kTrails +
                   (trail - ByteTable::kFirstTrail)] = DecodeOne(decoder, pair, 2);
    }
  }
  iconv_close(decoder);
  return table;
}

std::unique_ptr<StepTable> BuildStepTable(const ByteTable& table) {
  const Cp936Encoder& encoder = Cp936Encoder::Get();
  std::array<bool, 256> isLead{};
  for (int b = ByteTable::kFirstLead; b <= 0xFE; ++b)
    for (int trail = ByteTable::kFirstTrail; trail <= 0xFE && !isLead[b]; ++trail)
      isLead[b] = table.Pair(static_cast<unsigned char>(b), static_cast<unsigned char>(trail)) != 0;
  return std::make_unique<StepTable>([&](unsigned char b, unsigned char next) {
    if (b < 0x80) return StepTable::Step(b, 1);
    if (const char32_t single = table.Single(b); single != 0) return StepTable::Step(encoder.Unit(single), 1);
    if (const char32_t pair = table.Pair(b, next); pair != 0) return StepTable::Step(encoder.Unit(pair), 2);
    return StepTable::Step('?', isLead[b] && next >= 0x80 ? 2 : 1);
  });
}

}  // namespace

const StepTable& StepTableFor(const char* iconvName) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<StepTable>> tables;
  const ByteTable& table = ByteTableFor(iconvName);
  const std::lock_guard lock(mutex);
  std::unique_ptr<StepTable>& steps = tables[iconvName];
  if (!steps) steps = BuildStepTable(table);
  return *steps;
}

const ByteTable& ByteTableFor(const char* iconvName) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<ByteTable>> tables;
  const std::lock_guard lock(mutex);
  std::unique_ptr<ByteTable>& table = tables[iconvName];
  if (!table) table = BuildByteTable(iconvName);
  return *table;
}

const Cp936Encoder& Cp936Encoder::Get() {
  static const Cp936Encoder encoder;
  return encoder;
}

// The inverse of CP936's decoding table. Where two byte sequences decode to
// the same code point the first one (in byte order) is kept.
Cp936Encoder::Cp936Encoder() : table_(ByteTableFor("CP936")), units_(0x10000, '?') {
  std::vector<bool> held(0x10000, false);
  for (char32_t cp = 0; cp < 0x80; ++cp) units_[cp] = static_cast<uint16_t>(cp), held[cp] = true;
  const auto Hold = [&](char32_t cp, uint16_t unit) {
    if (cp == 0 || cp >= 0x10000 || held[cp]) return;
    units_[cp] = unit;
    held[cp] = true;
  };
  for (int b = 0x80; b <= 0xFF; ++b) Hold(table_.single[b - 0x80], static_cast<uint16_t>(b));
  for (int lead = ByteTable::kFirstLead; lead <= 0xFE; ++lead)
    for (int trail = ByteTable::kFirstTrail; trail <= 0xFE; ++trail)
      Hold(table_.Pair(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)),
           static_cast<uint16_t>(trail << 8 | lead));
}

}  // namespace lichuan
