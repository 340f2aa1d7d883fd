#pragma once

#include <string>

// A finished stroke of a gesture: its message line. The drawer's own picture is drawn from
// this line as every peer draws it (its numbers read as whole pixels, not the gesture's
// fractions), so that every picture in the room is the same pixel for pixel.
struct Stroke
{
    std::string line; // with its CR LF
};
