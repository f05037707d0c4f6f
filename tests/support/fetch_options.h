#pragma once
// Fetch options as the tests use them: the defaults with a time-out of the
// test's own.

#include <chrono>

#include "web/page_fetch.h"

namespace lichuan::test_support {

inline FetchOptions WithTimeout(std::chrono::milliseconds timeout) {
  FetchOptions options;
  options.timeout = timeout;
  return options;
}

}  // namespace lichuan::test_support
