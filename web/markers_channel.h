#pragma once
// Where a program takes signed marker tables from: fixed when it is built
// (-DLICHUAN_MARKERS_URL, -DLICHUAN_MARKERS_KEY), each program with its own
// (cmake/markers_channel.cmake). A build without both has no channel.

#include <string>

namespace lichuan {

struct MarkersChannel {
  std::string url;           // the table's address; its signature's is url + ".sig"
  std::string publicKeyPem;  // the maintainer's P-256 public key
  std::string pageHost;      // the page host the program was built for: a table's site must be it

  bool Open() const { return !url.empty() && !publicKeyPem.empty(); }
};

// The channel this program was built with (web/markers_channel_build.cpp,
// compiled into each program with its own settings).
MarkersChannel BuildMarkersChannel();

}  // namespace lichuan
