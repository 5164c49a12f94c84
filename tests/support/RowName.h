#pragma once

// The name of a parameterised test's row, made from readable text: its
// number, then the text's letters and digits (the rest one underscore each
// run), so that test lists and ctest's lines show which row it is.

#include <cctype>
#include <cstddef>
#include <string>

inline std::string RowName(std::size_t index, const std::string& text)
{
    std::string name = std::to_string(index) + "_";
    for (const unsigned char c : text) {
        if (std::isalnum(c))
            name += static_cast<char>(c);
        else if (name.back() != '_')
            name += '_';
        if (name.size() >= 60)
            break;
    }
    while (name.back() == '_')
        name.pop_back();
    return name;
}
