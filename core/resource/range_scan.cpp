#include <crvbase/vizi_snprintf.h>
#include <crvresource/range_scan.h>

#include <cstring>

namespace Vudaviz {

const char* const RangeScan::INTERFACE_ID = "Vudaviz.RangeScan";

namespace {

// One number in a fixed format, the way every number of the text form is written.
void put_number(std::ostream& out, const char* format, double value) {
    char buffer[1024];
    vizi_snprintf(buffer, sizeof buffer, format, value);
    out << buffer;
}

} // namespace

RangeScan::RangeScan(std::string name, Vector3 position, double timestamp, double max_range)
    : ObjectImpl(THREAD_SAFETY_DEFAULT), _name(std::move(name)), _max_range(max_range),
      _position(position), _timestamp(timestamp), _angular_deviation(0.017453292519943295),
      _range_deviation(0.2) {}

RangeScan::RangeScan(const RangeScan& other) : ObjectImpl(THREAD_SAFETY_DEFAULT) {
    copy_from(other);
}

RangeScan& RangeScan::operator=(const RangeScan& other) {
    if (this != &other)
        copy_from(other);
    return *this;
}

RangeScan::~RangeScan() = default;

void RangeScan::copy_from(const RangeScan& other) {
    _name = other._name;
    _max_range = other._max_range;
    _position = other._position;
    _readings = other._readings;
    _timestamp = other._timestamp;
    _angular_deviation = other._angular_deviation;
    _range_deviation = other._range_deviation;
}

unsigned long RangeScan::obtain_interface(unsigned long, const char* interface_id, void** out) {
    if (out == nullptr)
        return RESULT_INVALID_ARGUMENT;
    if (interface_id == nullptr || std::strcmp(interface_id, INTERFACE_ID) != 0) {
        *out = nullptr;
        return RESULT_NOT_FOUND;
    }
    add_ref();
    *out = this;
    return RESULT_SUCCESS;
}

void RangeScan::print(std::ostream& out) const {
    out << _name << ' ';
    put_number(out, "%.3f", _timestamp);
    out << ' ' << _max_range << " ( " << _position[0] << ", " << _position[1] << ", "
        << _position[2] << " ) " << static_cast<unsigned>(_readings.size());
    for (const Reading& reading : _readings) {
        out << ' ';
        put_number(out, "%.3f", reading.range);
        out << ' ';
        put_number(out, "%.10f", reading.bearing);
        out << ' ';
        put_number(out, "%.10f", reading.elevation);
    }
}

} // namespace Vudaviz
