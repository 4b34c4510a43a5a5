// korrender checks its certificate and key at start: an expired or not yet valid certificate and
// a key of another certificate end it with a message naming the file and the dates; a good pair
// serves. The certificates are made here, with the dates each case needs.
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using korrender::ServerProcess;

// Builds throwaway certificates around one P-256 key and starts the server once per table row.
// Both key files are written first, since the rows only name them; each certificate is written
// just before the server that is given it starts. A row with no expected text must listen and stop
// with 0, while the others must report port 0, exit with 2 and print each listed piece.
constexpr long kDay = 24 * 3600;

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Key NewKey() { return Key(EVP_EC_gen("P-256"), EVP_PKEY_free); }

// `write` gets the open file and must return 1, as the PEM writers do on success. A failed ASSERT
// returns from this helper alone, so the caller still runs on.
void WritePem(const std::string& path, auto write) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> f(std::fopen(path.c_str(), "w"), std::fclose);
  ASSERT_TRUE(f);
  ASSERT_EQ(write(f.get()), 1);
}

// A self-signed certificate for localhost valid from now + `fromS` to now + `toS` seconds.
void WriteCertificate(const std::string& path, EVP_PKEY* key, long fromS, long toS) {
  std::unique_ptr<X509, decltype(&X509_free)> c(X509_new(), X509_free);
  ASSERT_TRUE(c);
  // The version field counts from zero, so 2 means X.509 v3.
  X509_set_version(c.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c.get()), 1);
  // Offsets count from the current time and may be negative: -10 * kDay is -864000, ten days ago.
  X509_gmtime_adj(X509_getm_notBefore(c.get()), fromS);
  X509_gmtime_adj(X509_getm_notAfter(c.get()), toS);
  X509_set_pubkey(c.get(), key);
  X509_NAME* name = X509_get_subject_name(c.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  // Issuer equal to subject, and signing with the key whose public half was set above, make it
  // self-signed. Signing comes last because the signature covers the fields set before it.
  X509_set_issuer_name(c.get(), name);
  ASSERT_GT(X509_sign(c.get(), key, EVP_sha256()), 0);
  WritePem(path, [&](std::FILE* f) { return PEM_write_X509(f, c.get()); });
}

void WriteKey(const std::string& path, EVP_PKEY* key) {
  // No cipher and no passphrase, so the key is stored unencrypted.
  WritePem(path, [&](std::FILE* f) { return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr); });
}

TEST(TlsStartupTest, CertificateDatesAndKeyAreCheckedBeforeListening) {
  const std::string dir = ::testing::TempDir() + "korrender_tlsstart_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  Key key = NewKey();
  Key other = NewKey();
  ASSERT_TRUE(key && other);
  WriteKey(dir + "/key.pem", key.get());
  WriteKey(dir + "/other.pem", other.get());
  struct Case {
    std::string name;
    long fromS, toS;
    std::string keyFile;
    std::vector<std::string> says;  // empty: it serves
  };
  const std::vector<Case> cases = {
      {"expired", -10 * kDay, -kDay, "key.pem", {"/expired.pem has expired (valid from ", " to ", ", now "}},
      {"not-yet-valid", kDay, 10 * kDay, "key.pem", {"/not-yet-valid.pem is not valid yet (valid from "}},
      {"mismatched", -kDay, kDay, "other.pem", {"the key in --tls-key ", "/other.pem does not belong to the "
                                                "certificate in --tls-cert ", "/mismatched.pem"}},
      {"good", -kDay, kDay, "key.pem", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cert = dir + "/" + c.name + ".pem";
    // Signed with `key` in each row, so the mismatched row differs from the good one only in the
    // key file passed.
    WriteCertificate(cert, key.get(), c.fromS, c.toS);
    ServerProcess server(KORRENDER_PATH, {"--threads", "1", "--tls-cert", cert, "--tls-key", dir + "/" + c.keyFile});
    if (c.says.empty()) {
      EXPECT_GT(server.Port(), 0) << server.Output();
      EXPECT_EQ(server.Stop(), 0);
      continue;
    }
    EXPECT_EQ(server.Port(), 0) << server.Output();
    EXPECT_EQ(server.WaitExit(10000), 2);
    const std::string out = server.Output();
    EXPECT_NE(out.find("korrender: refusing to start: "), std::string::npos) << out;
    // Searched piece by piece because the dates between the pieces change from run to run.
    for (const std::string& part : c.says) EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
