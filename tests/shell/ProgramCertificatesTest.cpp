// The program's https clients trust the bundle that SSL_CERT_FILE, else
// CURL_CA_BUNDLE, names, and a refused certificate is one clear log line.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProgram.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

namespace {

// Starts a loopback https server, then runs one Lua script in a child program three times,
// changing only the environment's bundle variables. The script fetches the same address through
// the updater and through an XHR and writes both answers to stderr. The test matches those answers
// in the child's output and looks for refusals in the debug log, which it reads back whole after
// the child has ended.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(ProgramCertificates, TheEnvironmentsBundleIsTrustedAndARefusalIsLogged)
{
    LoopbackHttpServer server(LoopbackHttpServer::Scheme::Https);
    ASSERT_TRUE(server.ok());
    server.answer("/info", {200, "fresh", "text/plain"});
    TempDir folder;
    // The server's certificate is self-signed, so it serves as its own authority and is all the
    // bundle needs.
    folder.write("ca.pem", server.certificatePem());
    TempDir project;
    project.write("config.json", "{\"init_cfg\":{\"name\":\"fixture\",\"width\":480,\"height\":320}}");
    // The update information (blocking), then an XHR whose answer ends the run.
    project.write("src/update/UpdateApp.lua",
                  "cc.Director:getInstance():runWithScene(cc.Scene:create())\n"
                  "io.stderr:write('info [' .. c_update.Updater:new():getUpdateInfo('" + server.url("/info") +
                      "') .. ']\\n')\n"
                      "xhr = cc.XMLHttpRequest:new()\n"
                      "xhr:open('GET', '" + server.url("/info") + "')\n"
                      "xhr:registerScriptHandler(function()\n"
                      "  io.stderr:write('xhr ' .. xhr.status .. ' [' .. xhr.responseText .. ']\\n')\n"
                      "  os.exit(0)\n"
                      "end)\n"
                      "xhr:send()\n"
                      "return {new = function() return {run = function() end} end}\n");
    const struct
    {
        ChildProgram::Variables variables;
        bool trusted;
    } cases[] = {
        {{{"SSL_CERT_FILE", folder.file("ca.pem")}}, true},
        {{{"CURL_CA_BUNDLE", folder.file("ca.pem")}}, true},
        {{}, false},
    };
    for (const auto& c : cases) {
        // The empty case must be tested first, as it has no element 0 to take a name from.
        const std::string name = c.variables.empty() ? "no bundle" : c.variables[0].first;
        // A log for each case, such as log-SSL_CERT_FILE.txt, keeps one run's refusals out of
        // another's checks.
        const std::string log = folder.file("log-" + name + ".txt");
        ChildProgram::Variables variables = {{"ORVANE_WINDOW", "headless"},
                                             {"ORVANE_GL", "none"},
                                             {"SDL_AUDIODRIVER", "dummy"},
                                             {"ORVANE_FRAMES", "600"}};
        variables.insert(variables.end(), c.variables.begin(), c.variables.end());
        // Both bundle variables are also in the list of names to drop, so a bundle set around the
        // test does not decide the case without one.
        const ChildRun run = runChildProgram({ORVANE_PROGRAM, "-workdir", project.path(), "-write-debug-log", log},
                                             variables, {"DISPLAY", "WAYLAND_DISPLAY", "SSL_CERT_FILE", "CURL_CA_BUNDLE"},
                                             std::chrono::minutes(1));
        // The exit status means something only if the child exited by itself, hence the order of
        // the two tests.
        ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << name << ": " << run.output;
        const std::string written = readFile(log);
        // The ending that both clients' log lines share; only the client's name in front differs.
        const std::string refusedBy = " refused: SSL certificate problem: self-signed certificate----";
        if (c.trusted) {
            EXPECT_NE(run.output.find("info [fresh]"), std::string::npos) << name << ": " << run.output;
            EXPECT_NE(run.output.find("xhr 200 [fresh]"), std::string::npos) << name << ": " << run.output;
            // Both refusal lines contain this phrase, so one search rules out both.
            EXPECT_EQ(written.find("certificate of"), std::string::npos) << name << ": " << written;
        } else {
            EXPECT_NE(run.output.find("info []"), std::string::npos) << run.output;
            // A refused request still calls the script's handler, with status 0 and no text, and
            // that call is what ends the run.
            EXPECT_NE(run.output.find("xhr 0 []"), std::string::npos) << run.output;
            EXPECT_NE(written.find("-----Updater: certificate of 127.0.0.1" + refusedBy), std::string::npos) << written;
            // Checked apart from the updater's line because each client must log its own refusal.
            EXPECT_NE(written.find("-----HttpClient: certificate of 127.0.0.1" + refusedBy), std::string::npos)
                << written;
        }
    }
}
