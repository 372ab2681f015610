// Reading and writing picture files in memory: our JPEG, PNG and bitmap readers and writers
// beside OpenCV's codecs (imdecode, imencode) on the shared page pictures.

#include "../../base/tests/test_data.h"

#include <crvresource/image.h>
#include <crvresource/image_io.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

using namespace Vudaviz;

namespace {

using Bytes = std::vector<unsigned char>;

const Bytes& page_jpeg() {
    static const Bytes bytes = [] {
        std::ifstream in(test_support::test_data_file("pages/models/blox.jpg"), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

// The page in each format, written by us.
const Bytes& page_in(const char* format) {
    static std::map<std::string, Bytes> files;
    Bytes& file = files[format];
    if (file.empty()) {
        Image* image = nullptr;
        ImageIO::read(page_jpeg().data(), unsigned(page_jpeg().size()), "JPEG", FORMAT_UNSPECIFIED,
                      nullptr, &image);
        file.resize(image->get_data_size() * 2 + 4096);
        unsigned int written = 0;
        ImageIO::write(*image, format, nullptr, file.data(), unsigned(file.size()), &written);
        file.resize(written);
        image->remove_ref();
    }
    return file;
}

const char* const FORMATS[] = {"JPEG", "PNG", "BMP"};

void BM_ReadOurs(benchmark::State& state) {
    const char* format = FORMATS[state.range(0)];
    const Bytes& file = page_in(format);
    for (auto _ : state) {
        Image* image = nullptr;
        ImageIO::read(file.data(), unsigned(file.size()), format, FORMAT_UNSPECIFIED, nullptr,
                      &image);
        benchmark::DoNotOptimize(image->get_raw_data());
        image->remove_ref();
    }
    state.SetLabel(format);
}

void BM_ReadOpenCV(benchmark::State& state) {
    const char* format = FORMATS[state.range(0)];
    const Bytes& file = page_in(format);
    for (auto _ : state) {
        cv::Mat m = cv::imdecode(file, cv::IMREAD_COLOR);
        benchmark::DoNotOptimize(m.data);
    }
    state.SetLabel(format);
}

void BM_WriteOurs(benchmark::State& state) {
    const char* format = FORMATS[state.range(0)];
    Image* image = nullptr;
    ImageIO::read(page_jpeg().data(), unsigned(page_jpeg().size()), "JPEG", FORMAT_UNSPECIFIED,
                  nullptr, &image);
    Bytes out(image->get_data_size() * 2 + 4096);
    for (auto _ : state) {
        unsigned int written = 0;
        ImageIO::write(*image, format, nullptr, out.data(), unsigned(out.size()), &written);
        benchmark::DoNotOptimize(written);
    }
    image->remove_ref();
    state.SetLabel(format);
}

void BM_WriteOpenCV(benchmark::State& state) {
    const char* format = FORMATS[state.range(0)];
    const cv::Mat m = cv::imdecode(page_jpeg(), cv::IMREAD_COLOR);
    const std::string extension = std::string(".") + (state.range(0) == 0   ? "jpg"
                                                      : state.range(0) == 1 ? "png"
                                                                            : "bmp");
    // Our JPEG writer's default quality, for a like comparison.
    const std::vector<int> params = {cv::IMWRITE_JPEG_QUALITY, 75};
    for (auto _ : state) {
        std::vector<unsigned char> out;
        cv::imencode(extension, m, out, params);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(format);
}

BENCHMARK(BM_ReadOurs)->DenseRange(0, 2);
BENCHMARK(BM_ReadOpenCV)->DenseRange(0, 2);
BENCHMARK(BM_WriteOurs)->DenseRange(0, 2);
BENCHMARK(BM_WriteOpenCV)->DenseRange(0, 2);

} // namespace

BENCHMARK_MAIN();
