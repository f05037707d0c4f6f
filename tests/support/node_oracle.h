#pragma once
// The independent implementations some tests compare the program with, run
// on node: where the build found node and where the tests' set-up installed
// the pinned npm packages (tests/oracles/install.sh), or why the comparison
// cannot run here.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace lichuan::test_support {

struct NodeOracle {
  std::string node = LICHUAN_NODE, modules = LICHUAN_ORACLES;
  std::string missing;  // why nothing can be compared here, or ""

  NodeOracle() {
    if (node.empty() || !std::filesystem::exists(node))
      missing = "node is not installed: nothing independent to compare with (install nodejs and npm)";
    // The packages load an ES module with require(): node 20.19 on.
    else if (std::system((node + " -e \"process.exit(process.features.require_module ? 0 : 1)\"").c_str()) !=
             0)
      missing = "this node cannot load the independent implementations (it needs node 20.19 or later)";
  }

  // Runs tests/oracles/NAME.mjs over `records`, given to it as NAME.in in a
  // directory of its own, each after its length (tests/oracles/io.mjs), and
  // returns the lines it wrote to NAME.out, one answer each; nullopt when it
  // failed.
  std::optional<std::vector<std::string>> Answers(const std::string& name,
                                                  const std::vector<std::string>& records) const {
    const std::filesystem::path dir = std::filesystem::path(modules) / name;
    std::filesystem::create_directories(dir);
    {
      std::ofstream in(dir / (name + ".in"), std::ios::binary);
      for (const std::string& record : records) {
        const auto length = static_cast<uint32_t>(record.size());
        for (int shift = 0; shift < 32; shift += 8) in.put(static_cast<char>(length >> shift & 0xFF));
        in << record;
      }
    }
    const std::string command =
        node + " " + LICHUAN_SOURCE_DIR "/tests/oracles/" + name + ".mjs " + modules + " " + dir.string();
    if (std::system(command.c_str()) != 0) return std::nullopt;
    std::vector<std::string> answers;
    std::ifstream out(dir / (name + ".out"));
    for (std::string line; std::getline(out, line);) answers.push_back(line);
    std::filesystem::remove_all(dir);
    return answers;
  }
};

}  // namespace lichuan::test_support
