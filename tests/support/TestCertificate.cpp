/*
 * Builds a P-256 key and a certificate signed with that same key, then keeps the certificate's PEM
 * text for clients to trust. The certificate's fields and extensions are all set before signing,
 * since the signature covers them.
 */
#include "TestCertificate.h"

#include <utility>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

bool TestCertificate::make()
{
    key.reset(EVP_EC_gen("P-256"));
    certificate.reset(X509_new());
    if (!key || !certificate)
        return false;
    X509* cert = certificate.get();
    // The field counts from zero, so 2 means X.509 version 3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key.get());
    // Points into the certificate, so the entry added below changes it in place.
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    for (const auto& [nid, value] : {std::pair<int, const char*>{NID_subject_alt_name, "IP:127.0.0.1"},
                                     {NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
    }
    if (X509_sign(cert, key.get(), EVP_sha256()) <= 0) {
        key.reset();
        certificate.reset();
        return false;
    }
    BIO* out = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(out, cert);
    char* bytes = nullptr;
    const long size = BIO_get_mem_data(out, &bytes);
    // Copied before BIO_free, because `bytes` points into memory the BIO owns.
    pem.assign(bytes, size_t(size));
    BIO_free(out);
    return true;
}
