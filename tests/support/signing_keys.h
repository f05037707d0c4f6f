#pragma once
// Key pairs made for a test by the openssl command line, in a scratch
// folder removed at the end, and signatures made with them exactly as a
// maintainer makes one: `openssl dgst -sha256 -sign KEY -out SIG FILE`.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace lichuan::test_support {

class SigningKeys {
 public:
  SigningKeys() {
    char pattern[] = "/tmp/lichuan-keys-XXXXXX";
    if (const char* made = mkdtemp(pattern)) directory_ = made;
  }
  ~SigningKeys() {
    std::error_code ignored;
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
  }
  SigningKeys(const SigningKeys&) = delete;
  SigningKeys& operator=(const SigningKeys&) = delete;

  // Makes the key pair `name` on `curve`; its public key in PEM, or "" when
  // openssl failed.
  std::string Make(const std::string& name, const std::string& curve = "prime256v1") {
    const std::string key = Path(name + ".key"), pub = Path(name + ".pub");
    if (!Run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:" + curve + " -out '" + key + "'") ||
        !Run("openssl pkey -in '" + key + "' -pubout -out '" + pub + "'"))
      return "";
    return Read(pub);
  }

  // The DER signature of `bytes` with the private key `name`.
  std::string Sign(const std::string& name, const std::string& bytes) {
    const std::string data = Path("data"), signature = Path("data.sig");
    std::ofstream(data, std::ios::binary) << bytes;
    if (!Run("openssl dgst -sha256 -sign '" + Path(name + ".key") + "' -out '" + signature + "' '" + data +
             "'"))
      return "";
    return Read(signature);
  }

  std::string Path(const std::string& name) const { return directory_ + "/" + name; }

  static std::string Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
  }

 private:
  static bool Run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

  std::string directory_;
};

}  // namespace lichuan::test_support
