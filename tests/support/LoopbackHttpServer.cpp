#include "LoopbackHttpServer.h"

#include <chrono>

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace {

// A server for HTTPS with a fresh self-signed certificate for 127.0.0.1
// (subject and IP address), valid for an hour; its PEM goes to `pem`.
std::unique_ptr<httplib::Server> MakeTlsServer(std::string& pem)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), &X509_free);
    if (!key || !certificate)
        return nullptr;
    X509* cert = certificate.get();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key.get());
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
    if (X509_sign(cert, key.get(), EVP_sha256()) <= 0)
        return nullptr;
    BIO* out = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(out, cert);
    char* bytes = nullptr;
    const long size = BIO_get_mem_data(out, &bytes);
    pem.assign(bytes, size_t(size));
    BIO_free(out);
    // The server takes its own references to both.
    return std::unique_ptr<httplib::Server>(new httplib::SSLServer(cert, key.get()));
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer(Scheme scheme)
    : _scheme(scheme)
    , _server(scheme == Scheme::Https ? MakeTlsServer(_certificatePem) : std::make_unique<httplib::Server>())
{
    if (!_server || !_server->is_valid())
        return;
    _server->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        std::string target = request.path;
        if (!request.params.empty()) {
            char separator = '?';
            for (const auto& [name, value] : request.params) {
                target += separator + name + "=" + value;
                separator = '&';
            }
        }
        std::lock_guard<std::mutex> lock(_mutex);
        _requests.push_back(target);
        const auto found = _answers.find(request.path);
        if (found == _answers.end()) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        response.status = found->second.status;
        if (found->second.endless)
            setEndless(response, found->second);
        else
            response.set_content(found->second.body, found->second.contentType.c_str());
        if (!found->second.location.empty())
            response.set_header("Location", found->second.location);
    });
    _port = _server->bind_to_any_port("127.0.0.1");
    if (_port > 0) {
        _thread = std::thread([this] { _server->listen_after_bind(); });
        // stop() only ends a server that is already running.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!_server->is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void LoopbackHttpServer::setEndless(httplib::Response& response, const Answer& answer)
{
    const std::string body = answer.body.empty() ? std::string(1, ' ') : answer.body;
    response.set_chunked_content_provider(answer.contentType, [body](size_t, httplib::DataSink& sink) {
        return sink.write(body.data(), body.size()); // false once the client has gone
    });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    if (!_server)
        return;
    _server->stop();
    if (_thread.joinable())
        _thread.join();
}

std::string LoopbackHttpServer::url(const std::string& path) const
{
    return std::string(_scheme == Scheme::Https ? "https" : "http") + "://127.0.0.1:" + std::to_string(_port) + path;
}

void LoopbackHttpServer::answer(const std::string& path, const Answer& answer)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _answers[path] = answer;
}

std::vector<std::string> LoopbackHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _requests;
}
