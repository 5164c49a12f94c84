#pragma once

#include <initializer_list>
#include <string>

namespace cocos2d {
class Ref;
}

// How the gesture code calls Lua: on the engine's stack, the layer first
// (pushed as kLayerLuaType), then integers. Handler id 0 calls nothing.
// Errors inside the handler are discarded by the stack.

// Calls the handler with (layer, values...); the stack is left as it was.
void CallGestureHandler(cocos2d::Ref* layer, int handler, std::initializer_list<int> values);

// Calls a text handler with (layer, a, extra, b) for one result; the result
// as GBK text when it is a string, else "".
std::string CallGestureTextHandler(cocos2d::Ref* layer, int handler, int a, int extra, int b);

// Keeps a Ref alive for a scope (a handler may release the last outside
// reference).
class RetainScope
{
public:
    explicit RetainScope(cocos2d::Ref* object);
    ~RetainScope();
    RetainScope(const RetainScope&) = delete;
    RetainScope& operator=(const RetainScope&) = delete;

private:
    cocos2d::Ref* _object;
};

// Text conversions of the gesture interface (GBK inside, UTF-8 at Lua). A
// character the other side lacks is left out; the rest converts.
std::string GestureUtf8ToGbk(const std::string& text);
std::string GestureGbkToUtf8(const std::string& text);

// Reports a failed assertion with its condition and source, then the caller
// goes on.
void ReportGestureAssert(const char* condition, const char* source, int line);
