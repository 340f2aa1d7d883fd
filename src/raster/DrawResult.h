#pragma once

// What executing a received drawing line did.
enum class DrawResult
{
    Drawn,   // drawn with the line's colour and pen width
    Dropped, // a field was missing or empty: nothing drawn, not an error
    Failed   // a number beyond range or a value the canvas refused: nothing drawn
};
