#pragma once

#include <crvbase/object.h>
#include <crvmath/vector3.h>

#include <ostream>
#include <string>
#include <vector>

namespace Vudaviz {

// One scan of a range sensor: where and when it was taken, its readings in order, and the
// default uncertainty of a reading (those of IRangeSensor::get_polar_gaussian_parameters).
class CRVRESOURCE_API RangeScan : public ObjectImpl {
public:
    static const char* const INTERFACE_ID;

    struct Reading {
        double range = 0.0;
        double bearing = 0.0;   // radians
        double elevation = 0.0; // radians
        double x = 0.0;         // the reading as a point in the sensor's frame
        double y = 0.0;
        double z = 0.0;
        double intensity = 0.0;
    };

    // max_range below 0: not known.
    explicit RangeScan(std::string name = std::string(), Vector3 position = Vector3(),
                       double timestamp = 0.0, double max_range = -1.0);
    // Copies start with a reference count of their own.
    RangeScan(const RangeScan& other);
    RangeScan& operator=(const RangeScan& other);

    unsigned long obtain_interface(unsigned long ticket, const char* interface_id,
                                   void** out) override;
    // "<name> <time> <max range> ( x, y, z ) <count>" and per reading " range bearing
    // elevation", on one line without an end.
    void print(std::ostream& out) const override;

    const std::string& get_name() const { return _name; }
    double get_max_range() const { return _max_range; }
    const Vector3& get_position() const { return _position; }
    double get_timestamp() const { return _timestamp; }
    double get_angular_deviation() const { return _angular_deviation; }
    double get_range_deviation() const { return _range_deviation; }
    const std::vector<Reading>& get_readings() const { return _readings; }
    void add_reading(const Reading& reading) { _readings.push_back(reading); }

protected:
    ~RangeScan() override;

private:
    void copy_from(const RangeScan& other);

    std::string _name;
    double _max_range;
    Vector3 _position;
    std::vector<Reading> _readings;
    double _timestamp;
    double _angular_deviation;
    double _range_deviation;
};

} // namespace Vudaviz
