#pragma once

// A fresh self-signed certificate for 127.0.0.1 (subject and IP address),
// valid for an hour, for the loopback TLS servers of the tests. A client
// trusts it only when given `pem`.

#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

struct TestCertificate
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, &EVP_PKEY_free};
    std::unique_ptr<X509, decltype(&X509_free)> certificate{nullptr, &X509_free};
    std::string pem;

    // False (both null) when OpenSSL refused.
    bool make();
};
