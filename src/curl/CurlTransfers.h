#pragma once

#include <string>

#include <curl/curl.h>

// Every libcurl call of the programs passes through this layer, which keeps
// the program's end safe: when it ends (exit, os.exit, returning from main)
// every running transfer is woken and aborted, no new work enters libcurl,
// and the threads that run transfers are joined, all before the exit-time
// cleanup of the TLS library (registered before ours, so run after it).
// Until the joins and the calls inside are over, calls that only free (an
// easy or multi handle's cleanup, a list's free) still pass, so the handles
// of transfers cut short are released; after that no call passes.
//
// Every easy handle also trusts the certificate bundle named by
// SSL_CERT_FILE, else CURL_CA_BUNDLE, in place of the system's; a client
// that sets CURLOPT_CAINFO itself overrides it. A transfer stopped while its
// host name is looked up ends without waiting for the lookup, which finishes
// on libcurl's own thread (CURLOPT_QUICK_EXIT).
namespace curl_transfers {

// Loads libcurl and the TLS library and arms the program's end. Called on
// the main thread before a thread that runs transfers starts: an end that
// began before a worker's first call would not wait for it. Cheap after the
// first call.
void prepare();

// Called once when the program ends, after the transfers were told to stop
// and before the TLS library is cleaned up: a client joins its transfer
// threads there. Steps run last-added first.
void joinAtExit(void (*join)());

// What the program's end runs; tests call it to end a program's transfers.
// Later calls do nothing.
void stopForExit();

// True once stopForExit has begun: a worker that waits for something else
// than libcurl stops waiting.
bool stopping();

// Wakes every running transfer: one whose owner has just set the stop flag
// its progress callback reads ends at once instead of at its next poll (up to
// a second later). Any thread.
void wakeTransfers();

// For a transfer that `code` ended on the server's certificate (not trusted,
// another host's, or a bundle that cannot be read): what happened, with the
// host, for one log line, e.g. "certificate of 127.0.0.1 refused: SSL
// certificate problem: self-signed certificate". "" for any other ending.
// `errorBuffer` is the transfer's CURLOPT_ERRORBUFFER, or null. Called
// before the handle is cleaned up.
std::string certificateFailure(CURL* curl, CURLcode code, const char* errorBuffer);

} // namespace curl_transfers
