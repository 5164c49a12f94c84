// The program's end while a transfer runs on a thread of its own: the end
// wakes the transfer and joins the thread, the handle the thread then cleans
// up is really freed (its cleanup writes the cookie jar), and no new work
// enters libcurl afterwards.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "curl/CurlTransfers.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

namespace {

struct TransferCutShortAtTheEnd
{
    std::string url;
    std::string cookieJar;
    std::promise<void> bodyArrived;
    bool arrivalTold = false;
    std::thread worker;
};

// Set once, in the process that ends; the exit steps read it.
TransferCutShortAtTheEnd* g_transferCutShort = nullptr;

size_t tellFirstBodyBytes(char*, size_t size, size_t count, void* data)
{
    auto* transfer = static_cast<TransferCutShortAtTheEnd*>(data);
    if (!transfer->arrivalTold) {
        transfer->arrivalTold = true;
        transfer->bodyArrived.set_value();
    }
    return size * count;
}

void joinTransferCutShort()
{
    g_transferCutShort->worker.join();
}

// Runs after the transfer's thread was joined, still inside the end.
void reportWhatTheEndLeft()
{
    std::error_code ignored;
    const bool freed = std::filesystem::exists(g_transferCutShort->cookieJar, ignored);
    CURL* late = curl_easy_init();
    std::fprintf(stderr, "handle freed: %s, new handle: %s\n", freed ? "yes" : "no", late ? "made" : "refused");
    std::fflush(stderr);
}

// Starts an endless transfer on a thread of its own, waits for its first
// bytes, then ends the process as a program does.
[[noreturn]] void endWhileATransferRuns(const std::string& folder)
{
    LoopbackHttpServer server;
    LoopbackHttpServer::Answer endless;
    endless.body = std::string(16384, 'x');
    endless.contentType = "application/octet-stream";
    endless.endless = true;
    server.answer("/endless", endless);

    static TransferCutShortAtTheEnd transfer;
    transfer.url = server.url("/endless");
    transfer.cookieJar = folder + "/cookies.txt";
    g_transferCutShort = &transfer;
    curl_transfers::prepare();
    // Steps run last-added first: the report follows the join.
    curl_transfers::joinAtExit(reportWhatTheEndLeft);
    curl_transfers::joinAtExit(joinTransferCutShort);
    transfer.worker = std::thread([] {
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, g_transferCutShort->url.c_str());
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_COOKIEJAR, g_transferCutShort->cookieJar.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, tellFirstBodyBytes);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, g_transferCutShort);
        const CURLcode code = curl_easy_perform(curl);
        std::fprintf(stderr, "transfer ended: %d\n", int(code));
        curl_easy_cleanup(curl);
    });
    if (transfer.bodyArrived.get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        std::fprintf(stderr, "no body arrived\n");
    std::exit(0);
}

} // namespace

TEST(CurlTransfersTest, TheEndFreesTheHandlesOfTransfersCutShortAndRefusesNewOnes)
{
    TempDir folder;
    ASSERT_FALSE(folder.path().empty());
    EXPECT_EXIT(endWhileATransferRuns(folder.path()), ::testing::ExitedWithCode(0),
                "transfer ended: 42\n.*handle freed: yes, new handle: refused");
}
