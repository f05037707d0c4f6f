// Writes the CP936 and step tables as a C++ source file of constant arrays
// (declared in code_page_tables.h), computed from the rules in
// decoding_table_rules.cpp. Run at build time; the same rules always give
// the same file.
// usage: lichuan-decoding-tables OUTPUT.cpp
#include <cstdio>
#include <string>
#include <vector>

#include "encoding/decoding_table_rules.h"

namespace {

using namespace lichuan;

// `count` values from `at` as the body of an initialiser, sixteen a line.
template <typename T>
void WriteValues(std::string& out, const std::vector<T>& values, size_t at, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    out += std::to_string(static_cast<unsigned long long>(values[at + i]));
    if constexpr (sizeof(T) == 8) out += "u";  // above the largest long long
    out += i % 16 == 15 ? ",\n" : ",";
  }
}

// The values from `at` as nested initialisers of the array's dimensions
// `dims` (outermost first), each row in braces of its own, as compilers
// warn when one flat list fills several dimensions. Returns where it ended.
template <typename T>
size_t WriteRows(std::string& out, const std::vector<T>& values, size_t at, const std::vector<size_t>& dims,
                 size_t level) {
  if (level + 1 == dims.size()) {
    WriteValues(out, values, at, dims[level]);
    return at + dims[level];
  }
  for (size_t row = 0; row < dims[level]; ++row) {
    out += "{\n";
    at = WriteRows(out, values, at, dims, level + 1);
    out += "},\n";
  }
  return at;
}

// `dims`: the declaration's dimensions, outermost first; one for a plain array.
template <typename T>
void WriteArray(std::string& out, const char* declaration, const std::vector<T>& values,
                const std::vector<size_t>& dims) {
  out.append("alignas(64) constinit const ").append(declaration).append(" = {\n");
  WriteRows(out, values, 0, dims, 0);
  out += "};\n";
}

template <typename T>
void WriteArray(std::string& out, const char* declaration, const std::vector<T>& values) {
  WriteArray(out, declaration, values, {values.size()});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lichuan-decoding-tables OUTPUT.cpp\n");
    return 2;
  }
  const decoding_rules::Cp936Tables cp936 = decoding_rules::BuildCp936();
  const auto Map = [&](StepSink sink, char32_t cp) -> uint32_t {
    if (sink == StepSink::CodePoint) return cp;
    return cp < 0x10000 ? cp936.units[cp] : uint32_t{'?'};
  };

  std::string out =
      "// Generated at build time by lichuan-decoding-tables (encoding/decoding_tables_main.cpp)\n"
      "// from encoding/decoding_table_rules.cpp. Do not edit.\n"
      "#include \"encoding/code_page_tables.h\"\n\n"
      "namespace lichuan::compiled_tables {\n\n";
  WriteArray(out, "uint16_t kCp936Units[0x10000]", cp936.units);
  std::vector<uint64_t> exact(0x10000 / 64);
  for (size_t cp = 0; cp < 0x10000; ++cp)
    if (cp936.exact[cp]) exact[cp / 64] |= uint64_t{1} << (cp % 64);
  WriteArray(out, "uint64_t kCp936Exact[0x10000 / 64]", exact);
  WriteArray(out, "char32_t kCp936Singles[256]",
             std::vector<char32_t>(cp936.singles.begin(), cp936.singles.end()));
  WriteArray(out, "char16_t kCp936Pairs[0x10000]", cp936.pairs);

  std::vector<uint32_t> steps;
  for (const StepSink sink : {StepSink::Cp936, StepSink::CodePoint})
    for (size_t charset = 0; charset < kStepCharsets; ++charset)
      for (unsigned b = 0; b < 256; ++b)
        for (unsigned next = 0; next < 256; ++next) {
          const uint32_t step =
              decoding_rules::MultiByteStep(static_cast<StepCharset>(charset), static_cast<unsigned char>(b),
                                            static_cast<unsigned char>(next));
          steps.push_back(step == StepTable::kLonger
                              ? step
                              : StepTable::Step(Map(sink, StepTable::Value(step)),
                                                static_cast<uint32_t>(StepTable::Length(step))));
        }
  WriteArray(out, "uint32_t kSteps[kStepSinks][kStepCharsets][256 * 256]", steps,
             {kStepSinks, kStepCharsets, 256 * 256});

  std::vector<uint32_t> singles;
  const auto indexes = encoding_index::SingleByteIndexes();
  for (const StepSink sink : {StepSink::Cp936, StepSink::CodePoint})
    for (size_t row = 0; row < compiled_tables::kSingleByteRows; ++row)
      for (unsigned b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        const char32_t cp =
            row == compiled_tables::kUserDefinedRow
                ? decoding_rules::UserDefinedCodePoint(byte)
                : decoding_rules::SingleByteCodePoint(row < indexes.size() ? &indexes[row] : nullptr, byte);
        singles.push_back(Map(sink, cp));
      }
  WriteArray(out, "uint32_t kSingleByteValues[kStepSinks][kSingleByteRows][256]", singles,
             {kStepSinks, compiled_tables::kSingleByteRows, 256});
  out += "\n}  // namespace lichuan::compiled_tables\n";

  // Written under another name and renamed, so that an interrupted run
  // never leaves a partial file that looks up to date.
  const std::string path = argv[1], partial = path + ".partial";
  std::FILE* file = std::fopen(partial.c_str(), "wb");
  bool written = file != nullptr && std::fwrite(out.data(), 1, out.size(), file) == out.size();
  if (file != nullptr) written = std::fclose(file) == 0 && written;
  if (!written || std::rename(partial.c_str(), path.c_str()) != 0) {
    std::perror(("lichuan-decoding-tables: " + path).c_str());
    return 1;
  }
  return 0;
}
