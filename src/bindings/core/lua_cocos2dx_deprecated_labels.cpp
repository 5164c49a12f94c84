// The engine's older label classes for older scripts, "cc.LabelBMFont" and
// "cc.LabelTTF" in module cc, written in the generated bindings' style:
// counts exclude the object, a wrong count raises the count error, a value
// that does not convert makes the call return nothing.

#include "bindings/core/lua_cocos2dx_deprecated.h"

#include <new>
#include <string>

#include "script/BindingSupport.h"
#include "engine/2d/labels/LabelBMFont.h"
#include "engine/2d/labels/LabelTTF.h"
#include "engine/2d/Sprite.h"

using binding_support::argumentCount;
using binding_support::CountFormat;
using cocos2d::LabelBMFont;
using cocos2d::LabelTTF;
using cocos2d::TextHAlignment;
using cocos2d::TextVAlignment;

namespace {

// The label class a function belongs to: its Lua type and its name in the
// native names ("lua_cocos2dx_<name>_<method>").
struct LabelClass
{
    const char* luaType;
    const char* name;
};

constexpr LabelClass kBMFont{"cc.LabelBMFont", "LabelBMFont"};
constexpr LabelClass kTTF{"cc.LabelTTF", "LabelTTF"};

[[noreturn]] void wrongCount(lua_State* L, const LabelClass& cls, const char* method, int expected,
                             CountFormat format = CountFormat::Member)
{
    const std::string name = std::string(cls.luaType) + ":" + method;
    binding_support::raiseWrongCount(L, format, name.c_str(), argumentCount(L), expected);
}

template <class Label>
Label* labelAt(lua_State* L, const LabelClass& cls, const char* method)
{
    const std::string cName = std::string("lua_cocos2dx_") + cls.name + "_" + method;
    return binding_support::receiverOrRaise<Label>(L, cls.luaType, cName.c_str());
}

// Readers in the conversions' shape: false when the value does not convert.
bool readString(lua_State* L, int index, std::string* out) { return luaval_to_std_string(L, index, out); }
bool readBool(lua_State* L, int index, bool* out) { return luaval_to_boolean(L, index, out); }
bool readInt(lua_State* L, int index, int* out) { return luaval_to_int32(L, index, out); }
bool readSize(lua_State* L, int index, cocos2d::Size* out) { return luaval_to_size(L, index, out); }
bool readColor(lua_State* L, int index, cocos2d::Color3B* out) { return luaval_to_color3b(L, index, out); }
bool readFont(lua_State* L, int index, cocos2d::FontDefinition* out) { return luaval_to_fontdefinition(L, index, out); }
bool readPoint(lua_State* L, int index, cocos2d::Vec2* out) { return luaval_to_vec2(L, index, out); }

bool readFloat(lua_State* L, int index, float* out)
{
    double number = 0;
    if (!luaval_to_number(L, index, &number))
        return false;
    *out = cocos2d::lua_number_rules::toFloat(number);
    return true;
}

// A member with one argument and no result.
template <class Label, class Value, class Apply>
int setter(lua_State* L, const LabelClass& cls, const char* method, bool (*read)(lua_State*, int, Value*),
           Apply apply)
{
    if (argumentCount(L) != 1)
        wrongCount(L, cls, method, 1);
    Label* label = labelAt<Label>(L, cls, method);
    Value value{};
    if (read(L, 2, &value))
        apply(label, value);
    return 0;
}

// A member without arguments and one result.
template <class Label, class Push>
int getter(lua_State* L, const LabelClass& cls, const char* method, Push push)
{
    if (argumentCount(L) != 0)
        wrongCount(L, cls, method, 0);
    push(L, labelAt<Label>(L, cls, method));
    return 1;
}

// "new": the engine's constructor (and the initialisation the label's
// methods rely on), autoreleased.
template <class Label>
int construct(lua_State* L, const LabelClass& cls)
{
    if (argumentCount(L) != 0)
        wrongCount(L, cls, "new", 0);
    auto* label = new (std::nothrow) Label();
    if (!label)
        return 0;
    label->autorelease();
    label->init();
    return binding_support::pushObjectById(L, label, cls.luaType);
}

template <class Label>
int setBlendFunc(lua_State* L, const LabelClass& cls)
{
    if (argumentCount(L) != 1)
        wrongCount(L, cls, "setBlendFunc", 1);
    Label* label = labelAt<Label>(L, cls, "setBlendFunc");
    cocos2d::BlendFunc blend;
    if (!luaval_to_blendfunc(L, 2, &blend)) {
        const std::string cName = std::string("lua_cocos2dx_") + cls.name + "_setBlendFunc";
        binding_support::raiseInvalidArguments(L, cName.c_str());
    }
    label->setBlendFunc(blend);
    return 0;
}

void pushString(lua_State* L, const std::string& text)
{
    lua_pushlstring(L, text.data(), text.size());
}

// --- cc.LabelBMFont -----------------------------------------------------------------------

// string, font file [, width [, alignment [, image offset]]]: false when one does not convert.
struct BMFontArguments
{
    std::string text, fontFile;
    float width = 0;
    int alignment = 0;
    cocos2d::Vec2 offset;

    bool read(lua_State* L, int argc)
    {
        return readString(L, 2, &text) && readString(L, 3, &fontFile) && (argc < 3 || readFloat(L, 4, &width)) &&
               (argc < 4 || readInt(L, 5, &alignment)) && (argc < 5 || readPoint(L, 6, &offset));
    }
};

int bmInitWithString(lua_State* L)
{
    const int argc = argumentCount(L);
    if (argc < 2 || argc > 5)
        wrongCount(L, kBMFont, "initWithString", 2);
    auto* label = labelAt<LabelBMFont>(L, kBMFont, "initWithString");
    BMFontArguments a;
    if (!a.read(L, argc))
        return 0;
    lua_pushboolean(L, label->initWithString(a.text, a.fontFile, a.width, static_cast<TextHAlignment>(a.alignment),
                                             a.offset));
    return 1;
}

int bmSetFntFile(lua_State* L)
{
    const int argc = argumentCount(L);
    if (argc < 1 || argc > 2)
        wrongCount(L, kBMFont, "setFntFile", 1);
    auto* label = labelAt<LabelBMFont>(L, kBMFont, "setFntFile");
    std::string file;
    cocos2d::Vec2 offset;
    if (!readString(L, 2, &file) || (argc == 2 && !readPoint(L, 3, &offset)))
        return 0;
    label->setFntFile(file, offset);
    return 0;
}

int bmCreate(lua_State* L)
{
    const int argc = argumentCount(L);
    if (argc == 0)
        return binding_support::pushObjectById(L, LabelBMFont::create(), kBMFont.luaType);
    BMFontArguments a;
    if (argc < 2 || argc > 5 || !a.read(L, argc))
        wrongCount(L, kBMFont, "create", 2, CountFormat::OverloadedStatic);
    const auto alignment = static_cast<TextHAlignment>(a.alignment);
    LabelBMFont* label = LabelBMFont::create(a.text, a.fontFile, a.width, alignment, a.offset);
    return binding_support::pushObjectById(L, label, kBMFont.luaType);
}

const luaL_Reg kBMFontFunctions[] = {
    {"new", [](lua_State* L) { return construct<LabelBMFont>(L, kBMFont); }},
    {"setLineBreakWithoutSpace",
     [](lua_State* L) {
         return setter<LabelBMFont>(L, kBMFont, "setLineBreakWithoutSpace", readBool,
                                    [](LabelBMFont* l, bool v) { l->setLineBreakWithoutSpace(v); });
     }},
    {"getBlendFunc",
     [](lua_State* L) {
         return getter<LabelBMFont>(L, kBMFont, "getBlendFunc",
                                    [](lua_State* s, LabelBMFont* l) { blendfunc_to_luaval(s, l->getBlendFunc()); });
     }},
    {"isOpacityModifyRGB",
     [](lua_State* L) {
         return getter<LabelBMFont>(L, kBMFont, "isOpacityModifyRGB",
                                    [](lua_State* s, LabelBMFont* l) {
                                        tolua_pushboolean(s, l->isOpacityModifyRGB());
                                    });
     }},
    {"getLetter",
     [](lua_State* L) {
         if (argumentCount(L) != 1)
             wrongCount(L, kBMFont, "getLetter", 1);
         auto* label = labelAt<LabelBMFont>(L, kBMFont, "getLetter");
         int index = 0;
         if (!readInt(L, 2, &index))
             return 0;
         object_to_luaval(L, "cc.Sprite", label->getLetter(index));
         return 1;
     }},
    {"getString",
     [](lua_State* L) {
         return getter<LabelBMFont>(L, kBMFont, "getString",
                                    [](lua_State* s, LabelBMFont* l) { pushString(s, l->getString()); });
     }},
    {"setBlendFunc", [](lua_State* L) { return setBlendFunc<LabelBMFont>(L, kBMFont); }},
    {"setString",
     [](lua_State* L) {
         return setter<LabelBMFont>(L, kBMFont, "setString", readString,
                                    [](LabelBMFont* l, const std::string& v) { l->setString(v); });
     }},
    {"initWithString", bmInitWithString},
    {"setOpacityModifyRGB",
     [](lua_State* L) {
         return setter<LabelBMFont>(L, kBMFont, "setOpacityModifyRGB", readBool,
                                    [](LabelBMFont* l, bool v) { l->setOpacityModifyRGB(v); });
     }},
    {"getFntFile",
     [](lua_State* L) {
         return getter<LabelBMFont>(L, kBMFont, "getFntFile",
                                    [](lua_State* s, LabelBMFont* l) { pushString(s, l->getFntFile()); });
     }},
    {"setFntFile", bmSetFntFile},
    {"setAlignment",
     [](lua_State* L) {
         return setter<LabelBMFont>(L, kBMFont, "setAlignment", readInt,
                                    [](LabelBMFont* l, int v) { l->setAlignment(static_cast<TextHAlignment>(v)); });
     }},
    {"setWidth",
     [](lua_State* L) {
         return setter<LabelBMFont>(L, kBMFont, "setWidth", readFloat, [](LabelBMFont* l, float v) { l->setWidth(v); });
     }},
    {"create", bmCreate},
};

// --- cc.LabelTTF --------------------------------------------------------------------------

// string, font name, size [, dimensions [, horizontal [, vertical]]].
struct TTFArguments
{
    std::string text, fontName;
    float size = 0;
    cocos2d::Size dimensions;
    int horizontal = 0;
    int vertical = 0;

    bool read(lua_State* L, int argc)
    {
        return readString(L, 2, &text) && readString(L, 3, &fontName) && readFloat(L, 4, &size) &&
               (argc < 4 || readSize(L, 5, &dimensions)) && (argc < 5 || readInt(L, 6, &horizontal)) &&
               (argc < 6 || readInt(L, 7, &vertical));
    }
};

int ttfInitWithString(lua_State* L)
{
    const int argc = argumentCount(L);
    if (argc < 3 || argc > 6)
        wrongCount(L, kTTF, "initWithString", 3);
    auto* label = labelAt<LabelTTF>(L, kTTF, "initWithString");
    TTFArguments a;
    if (!a.read(L, argc))
        return 0;
    lua_pushboolean(L, label->initWithString(a.text, a.fontName, a.size, a.dimensions,
                                             static_cast<TextHAlignment>(a.horizontal),
                                             static_cast<TextVAlignment>(a.vertical)));
    return 1;
}

int ttfCreate(lua_State* L)
{
    const int argc = argumentCount(L);
    if (argc == 0)
        return binding_support::pushObjectById(L, LabelTTF::create(), kTTF.luaType);
    TTFArguments a;
    a.horizontal = static_cast<int>(TextHAlignment::CENTER); // create's default, unlike initWithString's
    if (argc < 3 || argc > 6 || !a.read(L, argc))
        wrongCount(L, kTTF, "create", 3, CountFormat::OverloadedStatic);
    return binding_support::pushObjectById(L,
                      LabelTTF::create(a.text, a.fontName, a.size, a.dimensions,
                                       static_cast<TextHAlignment>(a.horizontal),
                                       static_cast<TextVAlignment>(a.vertical)),
                      kTTF.luaType);
}

int ttfCreateWithFontDefinition(lua_State* L)
{
    if (argumentCount(L) != 2)
        wrongCount(L, kTTF, "createWithFontDefinition", 2, CountFormat::Static);
    std::string text;
    cocos2d::FontDefinition definition;
    if (!readString(L, 2, &text) || !readFont(L, 3, &definition))
        return 0;
    return binding_support::pushObjectById(L, LabelTTF::createWithFontDefinition(text, definition), kTTF.luaType);
}

int ttfInitWithStringAndTextDefinition(lua_State* L)
{
    if (argumentCount(L) != 2)
        wrongCount(L, kTTF, "initWithStringAndTextDefinition", 2);
    auto* label = labelAt<LabelTTF>(L, kTTF, "initWithStringAndTextDefinition");
    std::string text;
    cocos2d::FontDefinition definition;
    if (!readString(L, 2, &text) || !readFont(L, 3, &definition))
        return 0;
    lua_pushboolean(L, label->initWithStringAndTextDefinition(text, definition));
    return 1;
}

int ttfEnableShadow(lua_State* L)
{
    const int argc = argumentCount(L);
    if (argc < 3 || argc > 4)
        wrongCount(L, kTTF, "enableShadow", 3);
    auto* label = labelAt<LabelTTF>(L, kTTF, "enableShadow");
    cocos2d::Size offset;
    float opacity = 0, blur = 0;
    bool update = true;
    if (!readSize(L, 2, &offset) || !readFloat(L, 3, &opacity) || !readFloat(L, 4, &blur) ||
        (argc == 4 && !readBool(L, 5, &update)))
        return 0;
    label->enableShadow(offset, opacity, blur, update);
    return 0;
}

int ttfEnableStroke(lua_State* L)
{
    const int argc = argumentCount(L);
    if (argc < 2 || argc > 3)
        wrongCount(L, kTTF, "enableStroke", 2);
    auto* label = labelAt<LabelTTF>(L, kTTF, "enableStroke");
    cocos2d::Color3B color;
    float size = 0;
    bool update = true;
    if (!readColor(L, 2, &color) || !readFloat(L, 3, &size) || (argc == 3 && !readBool(L, 4, &update)))
        return 0;
    label->enableStroke(color, size, update);
    return 0;
}

int ttfSetFontFillColor(lua_State* L)
{
    const int argc = argumentCount(L);
    if (argc < 1 || argc > 2)
        wrongCount(L, kTTF, "setFontFillColor", 1);
    auto* label = labelAt<LabelTTF>(L, kTTF, "setFontFillColor");
    cocos2d::Color3B color;
    bool update = true;
    if (!readColor(L, 2, &color) || (argc == 2 && !readBool(L, 3, &update)))
        return 0;
    label->setFontFillColor(color, update);
    return 0;
}

// disableShadow and disableStroke: [update texture = true].
template <void (LabelTTF::*Disable)(bool)>
int ttfDisable(lua_State* L, const char* method)
{
    const int argc = argumentCount(L);
    if (argc > 1)
        wrongCount(L, kTTF, method, 0);
    auto* label = labelAt<LabelTTF>(L, kTTF, method);
    bool update = true;
    if (argc == 1 && !readBool(L, 2, &update))
        return 0;
    (label->*Disable)(update);
    return 0;
}

const luaL_Reg kTTFFunctions[] = {
    {"new", [](lua_State* L) { return construct<LabelTTF>(L, kTTF); }},
    {"enableShadow", ttfEnableShadow},
    {"setDimensions",
     [](lua_State* L) {
         return setter<LabelTTF>(L, kTTF, "setDimensions", readSize,
                                 [](LabelTTF* l, const cocos2d::Size& v) { l->setDimensions(v); });
     }},
    {"getFontSize",
     [](lua_State* L) {
         return getter<LabelTTF>(L, kTTF, "getFontSize",
                                 [](lua_State* s, LabelTTF* l) { tolua_pushnumber(s, l->getFontSize()); });
     }},
    {"getString",
     [](lua_State* L) {
         return getter<LabelTTF>(L, kTTF, "getString",
                                 [](lua_State* s, LabelTTF* l) { pushString(s, l->getString()); });
     }},
    {"setFlippedY",
     [](lua_State* L) {
         return setter<LabelTTF>(L, kTTF, "setFlippedY", readBool, [](LabelTTF* l, bool v) { l->setFlippedY(v); });
     }},
    {"setFlippedX",
     [](lua_State* L) {
         return setter<LabelTTF>(L, kTTF, "setFlippedX", readBool, [](LabelTTF* l, bool v) { l->setFlippedX(v); });
     }},
    {"setTextDefinition",
     [](lua_State* L) {
         return setter<LabelTTF>(L, kTTF, "setTextDefinition", readFont,
                                 [](LabelTTF* l, const cocos2d::FontDefinition& v) { l->setTextDefinition(v); });
     }},
    {"setFontName",
     [](lua_State* L) {
         return setter<LabelTTF>(L, kTTF, "setFontName", readString,
                                 [](LabelTTF* l, const std::string& v) { l->setFontName(v); });
     }},
    {"getHorizontalAlignment",
     [](lua_State* L) {
         return getter<LabelTTF>(L, kTTF, "getHorizontalAlignment", [](lua_State* s, LabelTTF* l) {
             tolua_pushnumber(s, static_cast<int>(l->getHorizontalAlignment()));
         });
     }},
    {"initWithStringAndTextDefinition", ttfInitWithStringAndTextDefinition},
    {"setString",
     [](lua_State* L) {
         return setter<LabelTTF>(L, kTTF, "setString", readString,
                                 [](LabelTTF* l, const std::string& v) { l->setString(v); });
     }},
    {"initWithString", ttfInitWithString},
    {"setFontFillColor", ttfSetFontFillColor},
    {"getBlendFunc",
     [](lua_State* L) {
         return getter<LabelTTF>(L, kTTF, "getBlendFunc",
                                 [](lua_State* s, LabelTTF* l) { blendfunc_to_luaval(s, l->getBlendFunc()); });
     }},
    {"enableStroke", ttfEnableStroke},
    {"getDimensions",
     [](lua_State* L) {
         return getter<LabelTTF>(L, kTTF, "getDimensions",
                                 [](lua_State* s, LabelTTF* l) { size_to_luaval(s, l->getDimensions()); });
     }},
    {"setVerticalAlignment",
     [](lua_State* L) {
         return setter<LabelTTF>(L, kTTF, "setVerticalAlignment", readInt,
                                 [](LabelTTF* l, int v) { l->setVerticalAlignment(static_cast<TextVAlignment>(v)); });
     }},
    {"setFontSize",
     [](lua_State* L) {
         return setter<LabelTTF>(L, kTTF, "setFontSize", readFloat, [](LabelTTF* l, float v) { l->setFontSize(v); });
     }},
    {"getVerticalAlignment",
     [](lua_State* L) {
         return getter<LabelTTF>(L, kTTF, "getVerticalAlignment", [](lua_State* s, LabelTTF* l) {
             tolua_pushnumber(s, static_cast<int>(l->getVerticalAlignment()));
         });
     }},
    {"getTextDefinition",
     [](lua_State* L) {
         return getter<LabelTTF>(L, kTTF, "getTextDefinition",
                                 [](lua_State* s, LabelTTF* l) {
                                     fontdefinition_to_luaval(s, l->getTextDefinition());
                                 });
     }},
    {"setBlendFunc", [](lua_State* L) { return setBlendFunc<LabelTTF>(L, kTTF); }},
    {"getFontName",
     [](lua_State* L) {
         return getter<LabelTTF>(L, kTTF, "getFontName",
                                 [](lua_State* s, LabelTTF* l) { pushString(s, l->getFontName()); });
     }},
    {"setHorizontalAlignment",
     [](lua_State* L) {
         return setter<LabelTTF>(L, kTTF, "setHorizontalAlignment", readInt, [](LabelTTF* l, int v) {
             l->setHorizontalAlignment(static_cast<TextHAlignment>(v));
         });
     }},
    {"disableShadow", [](lua_State* L) { return ttfDisable<&LabelTTF::disableShadow>(L, "disableShadow"); }},
    {"disableStroke", [](lua_State* L) { return ttfDisable<&LabelTTF::disableStroke>(L, "disableStroke"); }},
    {"create", ttfCreate},
    {"createWithFontDefinition", ttfCreateWithFontDefinition},
};

template <class Label, size_t N>
int registerLabel(lua_State* L, const LabelClass& cls, const luaL_Reg (&functions)[N])
{
    tolua_usertype(L, cls.luaType);
    tolua_module(L, "cc", 0);
    tolua_beginmodule(L, "cc");
    tolua_cclass(L, cls.name, cls.luaType, "cc.Node", nullptr);
    tolua_beginmodule(L, cls.name);
    for (const luaL_Reg& f : functions)
        tolua_function(L, f.name, f.func);
    tolua_endmodule(L);
    tolua_endmodule(L);
    register_lua_type_names<Label>(cls.name, cls.luaType);
    return 1;
}

} // namespace

int lua_deprecated_register_LabelBMFont(lua_State* L)
{
    return registerLabel<LabelBMFont>(L, kBMFont, kBMFontFunctions);
}

int lua_deprecated_register_LabelTTF(lua_State* L)
{
    return registerLabel<LabelTTF>(L, kTTF, kTTFFunctions);
}
