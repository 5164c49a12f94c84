#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The demo game's rules: answers to the few commands the demo scripts send.
// Texts are UTF-8.
namespace demo {

enum Command : uint16_t
{
    kHello = 1,   // payload: the player's name -> a welcome text
    kTables = 2,  // -> the table names, one a line
    kJoin = 3,    // payload: a table number (1-based) -> where the player sits
    kRoll = 4,    // -> the dice the player rolled
    kGoodbye = 5, // -> a farewell text
};

// Error ids carried in a reply's token field.
enum ErrorId : uint16_t
{
    kNoSuchTable = 1,
    kUnknownCommand = 2,
};

struct Reply
{
    uint16_t command = 0;
    uint16_t errorId = 0;
    std::string payload;
};

// One player's session: the dice follow a fixed sequence so that every run
// of the demo says the same.
class Session
{
public:
    Reply handle(uint16_t command, const std::string& payload);

    static const std::vector<std::string>& tableNames();

private:
    std::string _name = "guest";
    int _table = 0;
    unsigned _rolls = 0;
};

} // namespace demo
