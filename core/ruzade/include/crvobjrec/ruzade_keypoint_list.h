#pragma once

#include <crvbase/object.h>
#include <crvmath/vector2.h>
#include <crvobjrec/feature_point.h>

#include <string>
#include <vector>

namespace Vudaviz {

class Image;
class CameraParameters;
class RuzAdeKeypointListImpl;

// The keypoints of one picture, with what the front knows of that picture: optionally the
// picture itself, its time stamp, its camera parameters and the distance it was taken at.
class CRVOBJREC_API RuzAdeKeypointList : public ObjectImpl {
public:
    static const char* const INTERFACE_ID;

    RuzAdeKeypointList();
    RuzAdeKeypointList(const RuzAdeKeypointList&) = delete;
    RuzAdeKeypointList& operator=(const RuzAdeKeypointList&) = delete;

    unsigned long obtain_interface(unsigned long unused, const char* id, void** out) override;

    // State machine.
    const char* get_state_name() const;
    bool get_results_ready() const;
    bool wait_until_ready() const;

    // Extraction; a list is extracted once.
    unsigned long extract(const Image* image, bool keep_image = false);
    unsigned long extract(const unsigned char* pixels, unsigned width, unsigned height,
                          unsigned stride);
    // 16-bit samples read as 15-bit values.
    unsigned long extract(const short* pixels, unsigned width, unsigned height, unsigned stride);
    unsigned long hash(const Image* image, bool keep_image = false);
    unsigned long hash(const unsigned char* pixels, unsigned width, unsigned height,
                       unsigned stride);

    // Picture and metadata.
    unsigned long set_image(const Image* image);
    const Image* get_image() const;
    const Image* peek_image() const;
    unsigned long set_timestamp(double timestamp);
    double get_timestamp() const;
    void set_camera_parameters(CameraParameters* parameters);
    const CameraParameters* get_camera_parameters() const;
    unsigned long set_distance(float distance);
    unsigned long set_distance_units(const std::string& units);
    unsigned long set_distance(float distance, const std::string& units);
    float get_distance() const;
    const char* get_distance_units() const;
    unsigned long get_distance(float* distance, std::string* units) const;
    unsigned get_image_width() const;
    unsigned get_image_height() const;

    // Keypoints.
    unsigned get_num_features() const;
    unsigned get_hash_size() const;
    unsigned long get_feature_points(std::vector<FeaturePoint>* out) const;
    unsigned long select_features(std::vector<Vector2>& polygon, RuzAdeKeypointList* out) const;
    unsigned long remove_features(std::vector<Vector2>& polygon);

    // Serialised form; save_to hands out a block of the C library (release it with free() or
    // release_saved_block).
    unsigned long save_to(void** data, unsigned* size) const;
    unsigned long load_from(void* data, unsigned size);
    static void release_saved_block(void* data);

    // Tunables by name; one value of the name's type follows the name.
    unsigned long set_flag(const char* name, ...);
    unsigned long get_flag(const char* name, void* value) const;

protected:
    ~RuzAdeKeypointList() override;

private:
    friend class RuzAdeKeypointListImpl;
    friend struct RuzAdeInternals;

    RuzAdeKeypointListImpl* _impl;
    Image* _image;
    double _timestamp;
    CameraParameters* _camera_parameters;
};

} // namespace Vudaviz
