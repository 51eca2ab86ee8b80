// Conversion of a real table value to an 8-bit level.
#pragma once

// Truncates toward zero and limits to 0..255. The comparisons come first so
// that the conversion to int only ever sees a value inside 0..255: a value
// beyond the int range or NaN would make the cast undefined. NaN gives 0.
inline unsigned char ClampLevel(double x)
{
    if (x >= 255.0) {
        return 255;
    }
    if (!(x > 0.0)) {  // negative, zero or NaN
        return 0;
    }
    return static_cast<unsigned char>(static_cast<int>(x));
}
