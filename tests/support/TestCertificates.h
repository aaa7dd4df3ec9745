// Certificates made for a test with the openssl command: a CA the client
// trusts, another it does not, and server and client certificates signed
// by them, each written as PEM into a temp folder.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempFolder.h"

namespace veltor::testing_support {

class TTestCertificates {
 public:
  // A server certificate and its key, as a TLS listener takes them.
  struct TServer {
    std::filesystem::path Certificate;
    std::filesystem::path Key;
  };

  TTestCertificates() {
    MakeCa("ca", "Veltor Test CA");
    MakeCa("other-ca", "Some Other CA");
    Run({"genrsa", "-out", Path("server.key").string(), "2048"});
    Sign("good", "ca", "subjectAltName=IP:127.0.0.1,DNS:localhost", 2);
    Sign("other-host", "ca", "subjectAltName=DNS:dashboard.example.net", 2);
    Sign("expired", "ca", "subjectAltName=IP:127.0.0.1,DNS:localhost", -1);
    Sign("unknown-ca", "other-ca", "subjectAltName=IP:127.0.0.1,DNS:localhost", 2);
    Run({"req", "-x509", "-new", "-key", Path("server.key").string(), "-out",
         Path("self-signed.pem").string(), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
         "subjectAltName=IP:127.0.0.1,DNS:localhost"});
    // The client's certificate and key in one file, as the driver reads it.
    Run({"genrsa", "-out", Path("client.key").string(), "2048"});
    Run({"req", "-new", "-key", Path("client.key").string(), "-out", Path("client.csr").string(),
         "-subj", "/CN=veltor-store"});
    FFolder.Write("client.ext", "extendedKeyUsage=clientAuth\n");
    Run({"x509", "-req", "-in", Path("client.csr").string(), "-CA", Path("ca.pem").string(),
         "-CAkey", Path("ca.key").string(), "-CAcreateserial", "-out", Path("client.crt").string(),
         "-days", "2", "-extfile", Path("client.ext").string()});
    FFolder.Write("client.pem", FFolder.Read("client.crt") + FFolder.Read("client.key"));
    // The same with its key encrypted under kClientKeyPassword.
    Run({"pkey", "-in", Path("client.key").string(), "-aes256", "-passout",
         std::string("pass:") + kClientKeyPassword, "-out", Path("client-encrypted.key").string()});
    FFolder.Write("client-encrypted.pem",
                  FFolder.Read("client.crt") + FFolder.Read("client-encrypted.key"));
  }

  static constexpr const char* kClientKeyPassword = "k3y&pass;word";

  std::filesystem::path Ca() const { return Path("ca.pem"); }
  // "good", "other-host", "expired", "unknown-ca" or "self-signed".
  TServer Server(const std::string& AName) const {
    return {Path(AName + ".pem"), Path("server.key")};
  }
  // The client certificate with its key.
  std::filesystem::path Client() const { return Path("client.pem"); }
  // The client certificate with its key encrypted under kClientKeyPassword.
  std::filesystem::path EncryptedClient() const { return Path("client-encrypted.pem"); }

 private:
  std::filesystem::path Path(const std::string& AName) const { return FFolder / AName; }

  void MakeCa(const std::string& AName, const std::string& ASubject) {
    Run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", Path(AName + ".key").string(),
         "-out", Path(AName + ".pem").string(), "-days", "2", "-subj", "/CN=" + ASubject});
  }

  // A server certificate for the shared server key, signed by ACa, valid
  // for ADays from now (a negative count: expired that many days ago).
  void Sign(const std::string& AName, const std::string& ACa, const std::string& AExtension,
            int ADays) {
    FFolder.Write(AName + ".ext", AExtension + "\nextendedKeyUsage=serverAuth\n");
    Run({"req", "-new", "-key", Path("server.key").string(), "-out", Path(AName + ".csr").string(),
         "-subj", "/CN=" + AName});
    Run({"x509", "-req", "-in", Path(AName + ".csr").string(), "-CA", Path(ACa + ".pem").string(),
         "-CAkey", Path(ACa + ".key").string(), "-CAcreateserial", "-out",
         Path(AName + ".pem").string(), "-days", std::to_string(ADays), "-extfile",
         Path(AName + ".ext").string()});
  }

  void Run(const std::vector<std::string>& AArguments) {
    const TTempFolder Output;
    TChildProcess OpenSsl("/usr/bin/openssl", AArguments, Output.Path());
    const auto Code = OpenSsl.Wait(std::chrono::seconds(60));
    if (Code != 0) {
      throw std::runtime_error("openssl " + AArguments.front() + " failed: " + OpenSsl.Stderr());
    }
  }

  TTempFolder FFolder;
};

}  // namespace veltor::testing_support
