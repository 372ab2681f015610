#pragma once

#include <string>
#include <vector>

namespace Vudaviz {

// A line given by a unit direction and a signed offset: it passes through
// (-direction_y * offset, direction_x * offset) and runs along the direction.
struct Line2D {
    double direction_x;
    double direction_y;
    double offset;
};

// Named line segments collected for a viewer outside the program, rendered as one line of text.
// Takes no locks: one thread at a time.
class RIZEDODIZA_API DebugGraphics {
public:
    explicit DebugGraphics(std::string name);
    DebugGraphics(const DebugGraphics& other);
    DebugGraphics& operator=(const DebugGraphics& other);
    ~DebugGraphics();

    void clear();
    void draw_line(std::string name, double x1, double y1, double x2, double y2);
    void draw_x(std::string name, double x, double y);
    // An arrow of length 20 from (x, y) along the heading theta (radians).
    void draw_arrow(std::string name, double x, double y, double theta);
    // Any planar pose with x, y and theta members, such as the mathematics library's, which
    // this library cannot include.
    template <class Pose> void draw_arrow(std::string name, const Pose& pose) {
        draw_arrow(std::move(name), pose.x, pose.y, pose.theta);
    }
    void draw_line_path(std::string name, Line2D line);
    std::string text() const;

private:
    struct LineRecord {
        std::string name;
        double x1, y1, x2, y2;
    };

    std::string _name;
    std::vector<LineRecord> _lines;
};

} // namespace Vudaviz
