// A screen for the dialog that records what it is shown and answers message
// boxes from a script, so the dialog runs without any terminal.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "launcher/WendrelView.h"

namespace launcher_test {

class RecordingView : public IWendrelView {
public:
    struct Texts {
        std::string progress, speed, status;
    };
    struct Box {
        std::string text, caption;
        UINT type;
        size_t exchangesBefore;
    };
    struct Icon {
        UINT operation;
        NOTIFYICONDATA data;
    };

    void ExchangeTexts(const std::string& progress, const std::string& speed, const std::string& status) override
    {
        exchanges.push_back({progress, speed, status});
        if (onExchange)
            onExchange(exchanges.back());
    }
    int MessageBox(const std::string& text, const std::string& caption, UINT type) override
    {
        boxes.push_back({text, caption, type, exchanges.size()});
        if (answers.empty())
            return IDOK;
        int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void NotifyIcon(UINT operation, const NOTIFYICONDATA& data) override { icons.push_back({operation, data}); }
    void PaintBar(const CBarPaint& bar) override { paints.push_back(bar); }
    // A dialog that never ends closes after a deadline, so a test fails instead of hanging.
    bool PollClose() override
    {
        return (closeWhen && closeWhen(*this)) || std::chrono::steady_clock::now() > m_giveUp;
    }
    void Close() override { ++closed; }

    std::vector<Texts> exchanges;
    std::vector<Box> boxes;
    std::vector<Icon> icons;
    std::vector<CBarPaint> paints;
    int closed = 0;
    std::deque<int> answers;
    std::function<void(const Texts&)> onExchange;
    std::function<bool(const RecordingView&)> closeWhen;

private:
    std::chrono::steady_clock::time_point m_giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
};

}  // namespace launcher_test
