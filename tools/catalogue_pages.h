#pragma once
// --write-pages: every fetched page kept as the text the markers were
// searched in, so that whoever maintains the program can see how a page
// template changed. Files are named NNNNNN-hopH.html after the address's
// place in the catalogue and the hop; index.tsv maps each name to its
// address and what became of it.

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "tools/catalogue_record.h"

namespace lichuan {

class PageArchive {
 public:
  // Creates `directoryUtf8` when needed; Ready() tells whether it could.
  explicit PageArchive(const std::string& directoryUtf8);

  bool Ready() const { return problem_.empty(); }
  const std::string& Problem() const { return problem_; }

  // Saves one hop's page (bytes in the ANSI code page) and returns its file
  // name, or "" when it could not be written. Safe from any thread.
  std::string Save(size_t addressNumber, int hop, std::string_view page) const;

  // Adds the address's hops to the index. Called in input order.
  void Index(const AddressRecord& record);

 private:
  std::filesystem::path directory_;
  std::string problem_;
  std::ofstream index_;
};

}  // namespace lichuan
