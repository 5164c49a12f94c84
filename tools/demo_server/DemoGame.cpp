/*
 * Answers a session's commands by switching on the command number. Name, table and roll count
 * carry over between calls, and a refusal sets errorId beside its text.
 */
#include "DemoGame.h"

#include <cstdlib>

namespace demo {

const std::vector<std::string>& Session::tableNames()
{
    static const std::vector<std::string> names = {"翡翠桌", "琥珀桌", "月光桌"};
    return names;
}

Reply Session::handle(uint16_t command, const std::string& payload)
{
    Reply reply;
    reply.command = command;
    switch (command) {
    case kHello:
        // The limit counts bytes, not characters; an empty or longer name leaves the earlier one
        // in place.
        if (!payload.empty() && payload.size() <= 64)
            _name = payload;
        reply.payload = "欢迎来到维尔莫拉, " + _name;
        break;
    case kTables:
        for (const std::string& name : tableNames())
            reply.payload += name + "\n";
        break;
    case kJoin: {
        // Text without a leading number gives 0 and is refused below, which keeps the earlier
        // table.
        const int number = std::atoi(payload.c_str());
        if (number < 1 || number > static_cast<int>(tableNames().size())) {
            reply.errorId = kNoSuchTable;
            reply.payload = "没有这张桌子";
            break;
        }
        _table = number;
        reply.payload = "你坐在了" + tableNames()[static_cast<size_t>(number - 1)];
        break;
    }
    case kRoll: {
        static const int faces[] = {4, 2, 6, 1, 5, 3};
        // The dice follow a fixed cycle: counts 0, 1 and 2 give 4+1, 2+5 and 6+3, so totals repeat
        // as 5, 7, 9.
        const int first = faces[_rolls % 6];
        const int second = faces[(_rolls + 3) % 6];
        ++_rolls;
        reply.payload = "你掷出了" + std::to_string(first) + "和" + std::to_string(second) + ", 共" +
                        std::to_string(first + second) + "点";
        break;
    }
    case kGoodbye:
        reply.payload = "再见, " + _name;
        break;
    default:
        reply.errorId = kUnknownCommand;
        reply.payload = "未知的命令";
        break;
    }
    return reply;
}

} // namespace demo
