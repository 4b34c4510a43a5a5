// Reads the certificate chain and key with OpenSSL and checks what a client would refuse or gRPC
// would fail on obscurely: dates and the key's match with the first certificate.
#include "TlsCheck.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <vector>

namespace korrender {

namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
using Certificate = std::unique_ptr<X509, X509Free>;
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

Bio MemoryOf(const std::string& pem) { return Bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()))); }

// A key protected by a passphrase is refused instead of prompting on the terminal.
int NoPassphrase(char*, int, int, void*) { return -1; }

std::vector<Certificate> ReadChain(const std::string& pem) {
  std::vector<Certificate> chain;
  Bio in = MemoryOf(pem);
  while (X509* c = PEM_read_bio_X509(in.get(), nullptr, NoPassphrase, nullptr)) chain.emplace_back(c);
  ERR_clear_error();  // the end of the file reads as an error
  return chain;
}

std::string Utc(const ASN1_TIME* t) {
  std::tm tm{};
  if (ASN1_TIME_to_tm(t, &tm) != 1) return "an unreadable date";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return text;
}

std::string Now(std::time_t now) {
  std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> t(ASN1_TIME_set(nullptr, now), ASN1_TIME_free);
  return t ? Utc(t.get()) : "now";
}

// Empty while `now` lies in the certificate's validity.
std::string DatesProblem(const std::string& which, X509* c, std::time_t now) {
  std::time_t at = now;
  const ASN1_TIME* notBefore = X509_get0_notBefore(c);
  const ASN1_TIME* notAfter = X509_get0_notAfter(c);
  const std::string valid = " (valid from " + Utc(notBefore) + " to " + Utc(notAfter) + ", now " + Now(now) + ")";
  // -1: the date lies before `now`, 1: after it, 0: it cannot be read.
  const int end = X509_cmp_time(notAfter, &at);
  const int start = X509_cmp_time(notBefore, &at);
  if (end == 0 || start == 0) return which + " has a validity date that cannot be read";
  if (end < 0) return which + " has expired" + valid;
  if (start > 0) return which + " is not valid yet" + valid;
  return {};
}

}  // namespace

std::string CheckTlsPair(const std::string& certPath, const std::string& certPem, const std::string& keyPath,
                         const std::string& keyPem, std::time_t now) {
  const std::vector<Certificate> chain = ReadChain(certPem);
  if (chain.empty()) return "--tls-cert " + certPath + " holds no PEM certificate";
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const std::string which = "the certificate in --tls-cert " + certPath +
                              (i == 0 ? std::string() : " (number " + std::to_string(i + 1) + " of its chain)");
    if (std::string why = DatesProblem(which, chain[i].get(), now); !why.empty()) return why;
  }
  Bio in = MemoryOf(keyPem);
  Key key(PEM_read_bio_PrivateKey(in.get(), nullptr, NoPassphrase, nullptr));
  ERR_clear_error();
  if (!key) return "--tls-key " + keyPath + " holds no PEM private key without a passphrase";
  if (X509_check_private_key(chain.front().get(), key.get()) != 1) {
    ERR_clear_error();
    return "the key in --tls-key " + keyPath + " does not belong to the certificate in --tls-cert " + certPath;
  }
  return {};
}

}  // namespace korrender
