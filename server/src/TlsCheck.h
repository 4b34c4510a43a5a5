// The server's certificate and key, checked before gRPC is given them: gRPC starts with an
// expired certificate without a word, and says only its own internal text of a key that does not
// belong to the certificate.
#pragma once

#include <ctime>
#include <string>

namespace korrender {

// Why the PEM certificate chain and private key (read from the files named) cannot serve at
// `now`, naming the file and the dates; empty when they can.
std::string CheckTlsPair(const std::string& certPath, const std::string& certPem, const std::string& keyPath,
                         const std::string& keyPem, std::time_t now);

}  // namespace korrender
