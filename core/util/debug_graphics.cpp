#include <rizedodiza/debug_graphics.h>

#include <cmath>
#include <locale>
#include <sstream>

namespace Vudaviz {

namespace {

const double kQuarterPi = 0.78539816339744830962;
const double kBarbAngle = 2.356194490192345; // 3/4 pi
const double kArrowLength = 20.0;
const double kBarbFraction = 0.4;
const double kPathHalfLength = 1000.0;
const double kChevronStep = 100.0;
const double kChevronLength = 8.0;

} // namespace

DebugGraphics::DebugGraphics(std::string name) : _name(std::move(name)) {}

DebugGraphics::DebugGraphics(const DebugGraphics& other) = default;

DebugGraphics& DebugGraphics::operator=(const DebugGraphics& other) {
    _name = other._name;
    if (this != &other)
        _lines = other._lines;
    return *this;
}

DebugGraphics::~DebugGraphics() = default;

void DebugGraphics::clear() {
    _lines.clear();
}

void DebugGraphics::draw_line(std::string name, double x1, double y1, double x2, double y2) {
    _lines.push_back(LineRecord{std::move(name), x1, y1, x2, y2});
}

void DebugGraphics::draw_x(std::string name, double x, double y) {
    draw_line(name, x - 10, y - 10, x + 10, y + 10);
    draw_line(std::move(name), x + 10, y - 10, x - 10, y + 10);
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): exported signature, kept by value
void DebugGraphics::draw_arrow(std::string name, double x, double y, double theta) {
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const double tip_x = x + kArrowLength * c;
    const double tip_y = y + kArrowLength * s;
    draw_line(name, x, y, tip_x, tip_y);
    for (const double a : {theta - kBarbAngle, theta + kBarbAngle})
        draw_line(name, tip_x, tip_y, x + kArrowLength * (c + kBarbFraction * std::cos(a)),
                  y + kArrowLength * (s + kBarbFraction * std::sin(a)));
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): exported signature, kept by value
void DebugGraphics::draw_line_path(std::string name, Line2D line) {
    const double a = line.direction_x;
    const double b = line.direction_y;
    const double px = -b * line.offset;
    const double py = a * line.offset;
    draw_line(name, px - kPathHalfLength * a, py - kPathHalfLength * b, px + kPathHalfLength * a,
              py + kPathHalfLength * b);
    const double phi = std::atan2(b, a);
    for (int step = 0; step < 20; ++step) {
        const double t = -kPathHalfLength + step * kChevronStep;
        const double qx = px + t * a;
        const double qy = py + t * b;
        for (const double angle : {phi - kQuarterPi, phi + kQuarterPi})
            draw_line(name, qx, qy, qx - kChevronLength * std::cos(angle),
                      qy - kChevronLength * std::sin(angle));
    }
}

std::string DebugGraphics::text() const {
    std::ostringstream out;
    // The viewer reads the numbers the same way whatever the user's locale.
    out.imbue(std::locale::classic());
    out << _name << ' ';
    for (const LineRecord& line : _lines)
        out << " line " << line.name << ' ' << line.x1 << ' ' << line.y1 << ' ' << line.x2 << ' '
            << line.y2 << ' ';
    return out.str();
}

} // namespace Vudaviz
