#pragma once
// The independent implementations some tests compare the program with, run
// on node: where the build found node and where the tests' set-up installed
// the pinned npm packages (tests/oracles/install.sh), or why the
// comparison cannot run here.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace lichuan::test_support {

struct NodeOracle {
  std::string node = LICHUAN_NODE, modules = LICHUAN_ORACLES;
  std::string missing;  // why nothing can be compared here, or ""

  NodeOracle() {
    if (node.empty() || !std::filesystem::exists(node))
      missing = "node is not installed: nothing independent to compare with (install nodejs and npm)";
    // html-encoding-sniffer loads an ES module with require(): node 20.19 on.
    else if (std::system((node + " -e \"process.exit(process.features.require_module ? 0 : 1)\"").c_str()) !=
             0)
      missing = "this node cannot load the independent implementations (it needs node 20.19 or later)";
  }

  // Runs tests/oracles/SCRIPT with the modules and DIR; true when it
  // worked.
  bool Run(const std::string& script, const std::filesystem::path& dir) const {
    const std::string command =
        node + " " + LICHUAN_SOURCE_DIR "/tests/oracles/" + script + " " + modules + " " + dir.string();
    return std::system(command.c_str()) == 0;
  }
};

}  // namespace lichuan::test_support
