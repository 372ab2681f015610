#include <crvresource/range_scan.h>
#include <crvresource/raster_map.h>

#include <gtest/gtest.h>

#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

using namespace Vudaviz;

namespace {

std::string text_of(const RangeScan& scan) {
    std::ostringstream out;
    scan.print(out);
    return out.str();
}

// Made on the heap as a reference-counted object; given back at the end of the scope.
struct ScanRef {
    RangeScan* scan;
    ~ScanRef() { scan->remove_ref(); }
    RangeScan* operator->() const { return scan; }
};

} // namespace

TEST(RangeScan, PrintsItsOwnNumbersOnOneLine) {
    ScanRef plain{new RangeScan()};
    EXPECT_EQ(text_of(*plain.scan), " 0.000 -1 ( 0, 0, 0 ) 0");

    ScanRef scan{new RangeScan("front", Vector3(1.5, -2, 0.25), 12.34567, 8.5)};
    RangeScan::Reading near;
    near.range = 0.5;
    near.bearing = -0.0174532925;
    near.elevation = 0.1;
    near.intensity = 99.0; // not printed
    RangeScan::Reading far;
    far.range = 1234.56789;
    far.bearing = 3.14159265358979;
    scan->add_reading(near);
    scan->add_reading(far);
    EXPECT_EQ(text_of(*scan.scan), "front 12.346 8.5 ( 1.5, -2, 0.25 ) 2 0.500 -0.0174532925 "
                                   "0.1000000000 1234.568 3.1415926536 0.0000000000");

    // The second number and the position follow the stream's format; the others do not.
    std::ostringstream fixed;
    fixed << std::fixed << std::setprecision(1);
    plain.scan->print(fixed);
    EXPECT_EQ(fixed.str(), " 0.000 -1.0 ( 0.0, 0.0, 0.0 ) 0");
    EXPECT_EQ(scan->get_angular_deviation(), 0.017453292519943295);
    EXPECT_EQ(scan->get_range_deviation(), 0.2);
}

TEST(RangeScan, CopiesKeepTheirOwnReferenceCount) {
    ScanRef scan{new RangeScan("rear", Vector3(0, 1, 2), 3.0, 4.0)};
    RangeScan::Reading reading;
    reading.range = 2.0;
    scan->add_reading(reading);
    scan->add_ref();
    ASSERT_EQ(scan->ref_count(), 2u);

    ScanRef copy{new RangeScan(*scan.scan)};
    EXPECT_EQ(copy->ref_count(), 1u);
    EXPECT_EQ(text_of(*copy.scan), text_of(*scan.scan));

    ScanRef target{new RangeScan("other")};
    target->add_ref();
    *target.scan = *scan.scan;
    EXPECT_EQ(target->ref_count(), 2u);
    EXPECT_EQ(text_of(*target.scan), "rear 3.000 4 ( 0, 1, 2 ) 1 2.000 0.0000000000 0.0000000000");
    target->remove_ref();
    scan->remove_ref();
}

TEST(RangeScan, AnswersOnlyItsOwnInterface) {
    ScanRef scan{new RangeScan()};
    const char* others[] = {"Vudaviz.RangeScanner", "Vudaviz.RangeScan2", "Vudaviz.Range",
                            "vudaviz.rangescan",    "Vudaviz.IObject",    ""};
    for (const char* id : others) {
        void* out = scan.scan;
        EXPECT_EQ(scan->obtain_interface(0, id, &out), RESULT_NOT_FOUND) << id;
        EXPECT_EQ(out, nullptr) << id;
    }
    void* out = nullptr;
    ASSERT_EQ(scan->obtain_interface(0, "Vudaviz.RangeScan", &out), RESULT_SUCCESS);
    EXPECT_EQ(out, scan.scan);
    EXPECT_EQ(scan->ref_count(), 2u);
    scan->remove_ref();
}

namespace {

// Reaches the allocation for the size rule.
class OpenRaster : public RasterMap {
public:
    using RasterMap::allocate;
};

std::vector<unsigned char> bytes_of(const RasterMap& map) {
    return std::vector<unsigned char>(map.get_data(), map.get_data() + map.get_data_size());
}

} // namespace

TEST(RasterMap, ChangeSizesThreeByteChannelsAndRefusesOtherModels) {
    RasterMap empty;
    EXPECT_EQ(empty.get_data(), nullptr);
    EXPECT_EQ(empty.get_color_model(), RasterMap::COLOR_MODEL_NONE);

    RasterMap map;
    ASSERT_EQ(map.change(RasterMap::ColorModel(1), 10, 10), RESULT_SUCCESS);
    EXPECT_EQ(map.get_data_size(), 300u);
    EXPECT_EQ(map.get_channels(), 3u);
    EXPECT_EQ(map.get_bits_per_channel(), 8u);
    const unsigned char* buffer = map.get_data();

    // Refusals keep the map as it was.
    const struct {
        int model;
        unsigned long width, height;
        unsigned long result;
    } refused[] = {
        {3, 10, 10, RESULT_INVALID_ARGUMENT},
        {0, 10, 10, RESULT_INVALID_ARGUMENT},
        {-1, 10, 10, RESULT_INVALID_ARGUMENT},
        {2, 70000, 70000, RESULT_OUT_OF_MEMORY},    // beyond 32 bits
        {2, 1ul << 32, 1, RESULT_INVALID_ARGUMENT}, // a side beyond 32 bits
        {1, 1ul << 62, 1ul << 62, RESULT_INVALID_ARGUMENT},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(map.change(RasterMap::ColorModel(r.model), r.width, r.height), r.result)
            << r.model << " " << r.width << "x" << r.height;
        EXPECT_EQ(map.get_color_model(), RasterMap::COLOR_MODEL_RGB);
        EXPECT_EQ(map.get_width(), 10u);
        EXPECT_EQ(map.get_data_size(), 300u);
        EXPECT_EQ(map.get_data(), buffer);
    }

    ASSERT_EQ(map.change(RasterMap::COLOR_MODEL_BGR, 4, 2), RESULT_SUCCESS);
    EXPECT_EQ(map.get_data_size(), 24u);
    EXPECT_EQ(map.get_width() * 10 + map.get_height(), 42u);
    RasterMap built(RasterMap::ColorModel(7), 4, 2);
    EXPECT_EQ(built.get_data(), nullptr);
    EXPECT_EQ(built.get_color_model(), RasterMap::COLOR_MODEL_NONE);
}

TEST(RasterMap, AllocationRoundsChannelBitsUpToWholeBytes) {
    const struct {
        unsigned long width, height, channels, bits;
        unsigned long result;
        uint32_t size;
    } cases[] = {
        {5, 2, 1, 4, RESULT_SUCCESS, 10},
        {5, 2, 3, 3, RESULT_SUCCESS, 20},
        {4, 4, 4, 16, RESULT_SUCCESS, 128},
        {65536, 65536, 1, 8, RESULT_OUT_OF_MEMORY, 0},
        {1, 1, 1ul << 40, 1ul << 40, RESULT_OUT_OF_MEMORY, 0},
    };
    for (const auto& c : cases) {
        OpenRaster map;
        ASSERT_EQ(map.change(RasterMap::COLOR_MODEL_RGB, 1, 1), RESULT_SUCCESS);
        EXPECT_EQ(map.allocate(c.width, c.height, c.channels, c.bits), c.result) << c.width;
        EXPECT_EQ(map.get_data_size(), c.result == RESULT_SUCCESS ? c.size : 3u) << c.width;
    }
}

TEST(RasterMap, AssignmentCopiesPixelsOrEmptiesTheTarget) {
    RasterMap source(RasterMap::COLOR_MODEL_BGR, 3, 2);
    source.set_resolution(0.05);
    for (uint32_t i = 0; i < source.get_data_size(); ++i)
        source.get_data()[i] = static_cast<unsigned char>(i * 11);

    RasterMap target(RasterMap::COLOR_MODEL_RGB, 10, 10);
    target = source;
    EXPECT_EQ(target.get_color_model(), RasterMap::COLOR_MODEL_BGR);
    EXPECT_EQ(target.get_data_size(), 18u);
    EXPECT_EQ(target.get_resolution(), 0.05);
    EXPECT_NE(target.get_data(), source.get_data());
    EXPECT_EQ(bytes_of(target), bytes_of(source));

    RasterMap copy(source);
    EXPECT_EQ(bytes_of(copy), bytes_of(source));

    // Null data is ignored.
    copy.set_data(nullptr);
    EXPECT_EQ(bytes_of(copy), bytes_of(source));

    target = RasterMap();
    EXPECT_EQ(target.get_data(), nullptr);
    EXPECT_EQ(target.get_data_size(), 0u);
    EXPECT_EQ(target.get_color_model(), RasterMap::COLOR_MODEL_NONE);
    EXPECT_EQ(target.get_width() + target.get_height() + target.get_channels(), 0u);
    EXPECT_EQ(target.get_resolution(), 0.0);

    target = target;
    EXPECT_EQ(target.get_data(), nullptr);
}
