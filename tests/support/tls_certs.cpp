/*
 * Builds a throwaway certificate authority in memory and uses it to issue server certificates as
 * PEM files. The constructor makes the authority's key and self-signed certificate, which the
 * object keeps until it is destroyed. Each call to writeServer then makes a fresh key and
 * certificate, takes the issuer name and key identifier from the authority, and signs once the
 * fields and extensions are in place. Serial numbers come from one counter shared by all
 * authorities in the process.
 */
#include "tls_certs.h"

#include <arpa/inet.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace qm::test {

namespace {

EVP_PKEY* newKey() { return EVP_EC_gen("P-256"); }

X509* newCertificate(EVP_PKEY* key, const std::string& commonName, int fromDays, int untilDays) {
  static long serial = 1;
  X509* cert = X509_new();
  // Versions count from zero, so 2 means X.509 v3, the version that permits extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert), 86400L * fromDays);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400L * untilDays);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                             -1, -1, 0);
  return cert;
}

// The context lets values refer to certificates: "hash" digests the subject's public key, and
// "keyid:always" copies the issuer's key identifier.
void extend(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) throw std::runtime_error("bad extension " + value);
  // The certificate takes a copy, so the extension made here is still ours to free.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

FILE* openFile(const std::filesystem::path& path) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) throw std::runtime_error("cannot write " + path.string());
  return f;
}

bool isAddress(const std::string& name) {
  unsigned char buf[16];
  return inet_pton(AF_INET, name.c_str(), buf) == 1 || inet_pton(AF_INET6, name.c_str(), buf) == 1;
}

}  // namespace

// key_ is declared before cert_, so it is ready when newCertificate reads it.
TestAuthority::TestAuthority() : key_(newKey()), cert_(newCertificate(key_, "Quipmoor test authority", -1, 3650)) {
  X509_set_issuer_name(cert_, X509_get_subject_name(cert_));
  extend(cert_, cert_, NID_basic_constraints, "critical,CA:TRUE");
  extend(cert_, cert_, NID_key_usage, "critical,keyCertSign,cRLSign");
  extend(cert_, cert_, NID_subject_key_identifier, "hash");
  X509_sign(cert_, key_, EVP_sha256());
}

TestAuthority::~TestAuthority() {
  X509_free(cert_);
  EVP_PKEY_free(key_);
}

void TestAuthority::writeCertificate(const std::filesystem::path& file) const {
  FILE* f = openFile(file);
  PEM_write_X509(f, cert_);
  std::fclose(f);
}

void TestAuthority::writeServer(const std::filesystem::path& cert, const std::filesystem::path& key,
                                const std::vector<std::string>& names, int fromDays, int untilDays) const {
  EVP_PKEY* serverKey = newKey();
  X509* c = newCertificate(serverKey, names.empty() ? "nobody" : names.front(), fromDays, untilDays);
  X509_set_issuer_name(c, X509_get_subject_name(cert_));
  std::string alt;
  for (const std::string& n : names) alt += (alt.empty() ? "" : ",") + std::string(isAddress(n) ? "IP:" : "DNS:") + n;
  if (!alt.empty()) extend(c, cert_, NID_subject_alt_name, alt);
  extend(c, cert_, NID_basic_constraints, "critical,CA:FALSE");
  extend(c, cert_, NID_ext_key_usage, "serverAuth");
  extend(c, cert_, NID_authority_key_identifier, "keyid:always");
  // The signature covers everything set above; a later change would invalidate it.
  X509_sign(c, key_, EVP_sha256());
  FILE* f = openFile(cert);
  PEM_write_X509(f, c);
  std::fclose(f);
  f = openFile(key);
  PEM_write_PrivateKey(f, serverKey, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  X509_free(c);
  EVP_PKEY_free(serverKey);
}

}  // namespace qm::test
