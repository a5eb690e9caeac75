// Certificates for tests of TLS: a throwaway authority and server
// certificates it signs for the names a test chooses.
#pragma once
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qm::test {

class TestAuthority {
 public:
  TestAuthority();
  ~TestAuthority();
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  // The authority's certificate (PEM), for a client to trust.
  void writeCertificate(const std::filesystem::path& file) const;
  // A server certificate for the names (host names, or addresses as
  // "127.0.0.1"), valid from `fromDays` to `untilDays` days from now, with
  // a new key beside it.
  void writeServer(const std::filesystem::path& cert, const std::filesystem::path& key,
                   const std::vector<std::string>& names, int fromDays = -1, int untilDays = 30) const;

 private:
  EVP_PKEY* key_;
  X509* cert_;
};

}  // namespace qm::test
