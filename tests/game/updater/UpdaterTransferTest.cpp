/*
 * Exercises the updater's HTTP transfer, its streaming SHA-256 helper and its https check against
 * local servers and known values. Fetch wraps Perform with callbacks that gather body bytes and
 * progress pairs in a Received, so a test can compare what arrived with what the server was told
 * to send. The fixture gives each transfer test its own log capture and package server, and a
 * route is set up before the fetch that asks for it. The HTTPS test runs its own TLS server
 * instead, because it needs a certificate signed by nobody but itself.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "UpdaterFixture.h"
#include "engine/network/transfer/UpdaterTransfer.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

using updater_transfer::Outcome;
using updater_transfer::Perform;
using updater_transfer::Request;

namespace {

struct Received {
    std::string body;
    std::vector<std::pair<int64_t, int64_t>> progress;
};

// Both callbacks return true, which lets the transfer go on. They hold `received` by reference, so
// it has to outlive the Perform call.
Outcome Fetch(const std::string& url, Received& received, long timeoutMilliseconds = 0)
{
    Request request;
    request.url = url;
    request.timeoutMilliseconds = timeoutMilliseconds;
    request.onData = [&](const char* data, size_t size) {
        received.body.append(data, size);
        return true;
    };
    request.onProgress = [&](int64_t total, int64_t now) {
        received.progress.emplace_back(total, now);
        return true;
    };
    return Perform(request);
}

class TransferTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the log capture outlives the server.
    LogCapture log;
    PackageServer server;
};

TEST_F(TransferTest, CompletedTransferDeliversTheBodyAndProgress)
{
    // Pseudo-random bytes make a lost, repeated or swapped piece show up in the comparison; a body
    // of one repeated letter would hide a swap.
    const std::string body = PseudoRandomBytes(300000, 1);
    server.Trickle("/p.zip", body, 10);
    Received received;
    ASSERT_EQ(Fetch(server.Url("/p.zip"), received), Outcome::Completed);
    EXPECT_EQ(received.body, body);
    // Stops the test here when nothing was reported, because back() on an empty vector is
    // undefined.
    ASSERT_FALSE(received.progress.empty());
    // The last report has to be complete, with total and current both 300000.
    EXPECT_EQ(received.progress.back(), std::make_pair(int64_t(body.size()), int64_t(body.size())));
}

TEST_F(TransferTest, FailuresDeliverNoErrorBody)
{
    server.Status("/missing.zip", 404);
    server.Status("/broken.zip", 500);
    // The redirect points at the 404 route, so following it must still end in Failed.
    server.Redirect("/moved.zip", "/missing.zip");
    server.DropAfter("/drop.zip", std::string(100000, 'd'), 1000);
    for (const char* path : {"/missing.zip", "/broken.zip", "/moved.zip"}) {
        Received received;
        EXPECT_EQ(Fetch(server.Url(path), received), Outcome::Failed) << path;
        EXPECT_EQ(received.body.find("not the package"), std::string::npos) << path;
    }
    // Only the outcome and the log are checked for the broken connection; bytes that came before
    // the break may already have been handed over.
    Received dropped;
    EXPECT_EQ(Fetch(server.Url("/drop.zip"), dropped), Outcome::Failed);
    EXPECT_TRUE(log.contains("-----Updater: transfer failed, curl error:"));
}

TEST_F(TransferTest, StoppingFromACallbackFailsTheTransfer)
{
    server.Serve("/p.zip", std::string(200000, 'p'));
    Request request;
    request.url = server.Url("/p.zip");
    request.onData = [](const char*, size_t) { return false; };
    EXPECT_EQ(Perform(request), Outcome::Failed);
    // With onData cleared, the progress callback is the only one left that can stop the second
    // transfer.
    request.onData = nullptr;
    request.onProgress = [](int64_t, int64_t) { return false; };
    EXPECT_EQ(Perform(request), Outcome::Failed);
}

TEST_F(TransferTest, ServerDownAndStallEndPromptly)
{
    server.Stall("/stall", 1000);
    Received stalled;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetch(server.Url("/stall"), stalled, 300), Outcome::Failed);
    // The limit lies between the 300 ms timeout and the server's hold, so a transfer that ignored
    // its timeout would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "before the server's 30 s hold";

    // The URL is built while the server still runs and used after it has stopped.
    const std::string downUrl = server.Url("/p.zip");
    server.Stop();
    Received down;
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetch(downUrl, down), Outcome::Failed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "only a hang fails this";
}

// Writes a self-signed certificate for 127.0.0.1 and its key as PEM files.
void WriteSelfSignedCertificate(const std::string& certificatePath, const std::string& keyPath)
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Valid from now for 3600 seconds, so the dates give no reason for a refusal.
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    // Length -1 makes OpenSSL measure the string, and location -1 appends the entry.
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // Issuer and subject are the same name, and the certificate's own key signs it: that makes it
    // self-signed.
    X509_set_issuer_name(certificate, name);
    // Signing comes after every field is set, because the signature covers them.
    X509_sign(certificate, key, EVP_sha256());
    FILE* out = std::fopen(certificatePath.c_str(), "w");
    PEM_write_X509(out, certificate);
    std::fclose(out);
    out = std::fopen(keyPath.c_str(), "w");
    // Without a cipher the key is written unencrypted, so the server can load it without a
    // passphrase.
    PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
    X509_free(certificate);
    EVP_PKEY_free(key);
}

TEST(HttpsTransferTest, UntrustedCertificateIsRefused)
{
    LogCapture log;
    TempDir temp;
    WriteSelfSignedCertificate(temp.file("cert.pem"), temp.file("key.pem"));
    httplib::SSLServer server(temp.file("cert.pem").c_str(), temp.file("key.pem").c_str());
    ASSERT_TRUE(server.is_valid());
    server.Get("/p.zip", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("package", "application/zip");
    });
    // Binding before the thread starts makes the port known here, and a free port avoids clashes
    // with other processes.
    const int port = server.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until the server is stopped, so it needs its own thread.
    std::thread thread([&] { server.listen_after_bind(); });
    ASSERT_TRUE(waitUntil([&] { return server.is_running(); }));

    Received received;
    EXPECT_EQ(Fetch("https://127.0.0.1:" + std::to_string(port) + "/p.zip", received), Outcome::Failed);
    EXPECT_EQ(received.body, "");
    // A refused connection would also give Failed and an empty body; the error code is what ties
    // the failure to the certificate.
    EXPECT_TRUE(log.contains("curl error:60 ")) << "peer verification failed";
    server.stop();
    thread.join();
}

TEST(Sha256StreamTest, StreamedDigestMatchesKnownValues)
{
    // "abc" is fed in two pieces, so the digest is right only if state carries over between Update
    // calls.
    Sha256Stream stream;
    stream.Update("a", 1);
    stream.Update("bc", 2);
    const std::string abc = stream.FinishHex();
    EXPECT_EQ(abc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_TRUE(Sha256Stream::SameDigest(abc, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
    EXPECT_FALSE(Sha256Stream::SameDigest(abc, std::string(64, '0')));
    // 63 digits fail on length; the next check has 64 characters but fails on the "g".
    EXPECT_FALSE(Sha256Stream::IsHexDigest(abc.substr(1)));
    EXPECT_FALSE(Sha256Stream::IsHexDigest(abc.substr(1) + "g"));
}

TEST(IsHttpsTest, OnlyHttpsSchemeCounts)
{
    EXPECT_TRUE(updater_transfer::IsHttps("https://example.invalid/p.zip"));
    EXPECT_TRUE(updater_transfer::IsHttps("HTTPS://example.invalid/p.zip"));
    EXPECT_FALSE(updater_transfer::IsHttps("http://example.invalid/p.zip"));
    EXPECT_FALSE(updater_transfer::IsHttps("file:///https://p.zip"));
}

} // namespace
