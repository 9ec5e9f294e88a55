#pragma once

// How one face of a flip card looks at a turn angle (degrees, 0 when it faces the viewer): it is
// visible only while it faces the viewer, or, with Reduce Motion, it does not turn and fades out
// over the first 90 degrees. Only a face that is up takes clicks and is seen by assistive
// technology.
struct FlipFace {
    static double opacity(double angle, bool reduceMotion);
    // The turn about the vertical axis actually drawn.
    static double rotation(double angle, bool reduceMotion);
    static bool takesHits(double angle);
    // The horizontal scale that draws a turn of `rotation` degrees seen from the front.
    static double horizontalScale(double rotation);
};
