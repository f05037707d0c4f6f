// Windows side of the CNG signature test: SignatureVerifies on the files
// named, its verdict on stdout ("verified" or the problem), exit 0 or 1.
// usage: signature-check-probe KEY.pem FILE SIGNATURE
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "web/signature_check.h"

namespace {

std::string Read(const char* path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: signature-check-probe KEY.pem FILE SIGNATURE\n", stderr);
    return 2;
  }
  std::string problem;
  const bool verified = lichuan::SignatureVerifies(Read(argv[1]), Read(argv[2]), Read(argv[3]), problem);
  std::printf("%s\n", verified ? "verified" : problem.c_str());
  return verified ? 0 : 1;
}
