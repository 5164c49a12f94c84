#pragma once

#include <cstddef>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/error/error.h>

namespace cocos2d {

// Arrays and objects nested deeper than this make a document invalid. Every
// JSON text the program reads is far shallower; the bound keeps hostile or
// damaged input from costing unbounded memory and keeps later walks of the
// tree shallow.
constexpr unsigned kMaxJsonDepth = 512;

// Parses `text` into `document` with RapidJSON's iterative parser (the call
// stack stays flat however deep the input) and default flags otherwise.
// Returns RapidJSON's result; a document nested deeper than `maxDepth` fails
// with kParseErrorTermination at the offset of the opening bracket that was
// too deep. On failure the document is left null.
// Every JSON document the program parses goes through here.
rapidjson::ParseResult parseJson(rapidjson::Document& document, const char* text, size_t length,
                                 unsigned maxDepth = kMaxJsonDepth);
rapidjson::ParseResult parseJson(rapidjson::Document& document, const std::string& text,
                                 unsigned maxDepth = kMaxJsonDepth);
// The same for the text up to its first '\0', parsed in place: strings are
// decoded inside `text` and the document's strings point there, so the text
// must outlive the document (and is changed). Nothing is copied, which makes
// it the faster of the two for a buffer the caller owns. Up to a depth of
// kMaxJsonDepth it recurses (one call frame per level; a deeper container is
// refused before it is entered), past it parses iteratively as parseJson.
rapidjson::ParseResult parseJsonInPlace(rapidjson::Document& document, char* text,
                                        unsigned maxDepth = kMaxJsonDepth);

} // namespace cocos2d
