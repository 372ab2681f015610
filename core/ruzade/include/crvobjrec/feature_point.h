#pragma once

namespace Vudaviz {

// One keypoint's position, in pixels of the picture its list was extracted from.
struct FeaturePoint {
    float x;
    float y;
};

} // namespace Vudaviz
