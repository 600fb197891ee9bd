// A secret held in a string (an access code as typed or as decoded), overwritten when the string
// goes away, however its scope ends: by a return, an error's restart or the end of the program.
#pragma once

#include <string.h>

#include <string>

namespace station {

struct WipedString {
    std::string text;

    WipedString() = default;
    WipedString(const WipedString&) = delete;
    WipedString& operator=(const WipedString&) = delete;
    // explicit_bzero, which no optimiser drops as a store nobody reads.
    ~WipedString() { explicit_bzero(text.data(), text.size()); }
};

}  // namespace station
