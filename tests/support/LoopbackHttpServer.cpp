#include "LoopbackHttpServer.h"

#include <algorithm>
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
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        std::string target = request.path;
        if (!request.params.empty()) {
            char separator = '?';
            for (const auto& [name, value] : request.params) {
                target += separator + name + "=" + value;
                separator = '&';
            }
        }
        Received received;
        received.method = request.method;
        received.path = request.path;
        received.body = request.body;
        for (const auto& [name, value] : request.headers)
            received.headers.emplace_back(name, value);
        for (const auto& [name, file] : request.files)
            received.parts.push_back({file.name, file.filename, file.content_type, file.content});
        std::lock_guard<std::mutex> lock(_mutex);
        _requests.push_back(target);
        _received.push_back(std::move(received));
        const auto found = _answers.find(request.path);
        if (found == _answers.end()) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        const Answer& answer = found->second;
        response.status = answer.status;
        if (!answer.location.empty())
            response.set_header("Location", answer.location);
        for (const auto& [name, value] : answer.headers)
            response.set_header(name, value);
        if (answer.endless) {
            setEndless(response, answer);
            return;
        }
        if (answer.chunkDelayMilliseconds <= 0) {
            response.set_content(answer.body, answer.contentType.c_str());
            return;
        }
        const size_t pieces = answer.chunks > 0 ? size_t(answer.chunks) : 1;
        const size_t pieceSize = (answer.body.size() + pieces - 1) / pieces;
        const std::chrono::milliseconds pause(answer.chunkDelayMilliseconds);
        response.set_content_provider(
            answer.body.size(), answer.contentType.c_str(),
            [body = answer.body, pieceSize, pause](size_t offset, size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(pause);
                const size_t length = std::min(pieceSize, body.size() - offset);
                return sink.is_writable() && sink.write(body.data() + offset, length);
            });
    };
    _server->Get(".*", handler);
    _server->Post(".*", handler);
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

std::vector<LoopbackHttpServer::Received> LoopbackHttpServer::received() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _received;
}

std::string LoopbackHttpServer::Received::header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (key == name)
            return value;
    return "";
}

std::vector<std::string> LoopbackHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _requests;
}
