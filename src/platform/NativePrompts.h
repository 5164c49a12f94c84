#pragma once
// Modal questions the game asks the user outside its own scenes: an alert
// with OK and Cancel, and a line of text. Where the program has an SDL window
// they are asked through SDL; without one (headless) the alert answers
// Cancel and the text input its default text, each with one log line.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class NativePrompts
{
public:
    enum class Answer { Ok, Cancel };

    virtual ~NativePrompts() = default;
    // Blocks until answered; closing the box is Cancel.
    virtual Answer alert(const std::string& title, const std::string& message) = 0;
    // Blocks until the user ends the input; cancelling keeps `text`.
    virtual std::string inputText(const std::string& title, const std::string& message,
                                  const std::string& text) = 0;
};

class HeadlessPrompts : public NativePrompts
{
public:
    Answer alert(const std::string& title, const std::string& message) override;
    std::string inputText(const std::string& title, const std::string& message, const std::string& text) override;
};

// SDL2: a message box with OK and Cancel; the text input reads the window's
// text events until Enter (Escape or closing cancels) and shows the prompt
// and the text typed so far in the window title.
class SdlPrompts : public NativePrompts
{
public:
    // True when SDL video runs and has a window to ask in.
    static bool available();
    Answer alert(const std::string& title, const std::string& message) override;
    std::string inputText(const std::string& title, const std::string& message, const std::string& text) override;
};

// Test back end: records the questions and gives chosen answers.
class RecordingPrompts : public NativePrompts
{
public:
    struct Question
    {
        std::string kind; // "alert" or "input"
        std::string title;
        std::string message;
        std::string text;
    };

    Answer alert(const std::string& title, const std::string& message) override;
    std::string inputText(const std::string& title, const std::string& message, const std::string& text) override;

    void setAlertAnswer(Answer answer);
    // The text entered; unset, the input answers its default text.
    void setInputAnswer(const std::string& text);
    std::vector<Question> questions() const;

private:
    mutable std::mutex _mutex;
    Answer _alertAnswer = Answer::Cancel;
    bool _hasInputAnswer = false;
    std::string _inputAnswer;
    std::vector<Question> _questions;
};

// The process-wide prompts: a replacement when one is set, else SDL where a
// window is available, else headless. Main thread.
std::shared_ptr<NativePrompts> nativePrompts();
// Null returns to the automatic choice.
void setNativePrompts(std::shared_ptr<NativePrompts> prompts);

} // namespace platform
