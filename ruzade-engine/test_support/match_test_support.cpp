// The helpers of match_test_support.h, compiled once for every test and benchmark.
#include "match_test_support.h"

#include <cstdio>

namespace ruzade_test {

std::string page_file(const std::string& name) {
    return test_support::test_data_file("pages/" + name);
}

_VIZI_RuzadeKeypoint* make_keypoint(const uint8_t* desc, float x, float y, float scale,
                                    float orientation) {
    _VIZI_RuzadeKeypoint* kp = VIZI_ruzade_keypoint_alloc(1);
    kp->x = x;
    kp->y = y;
    kp->user1 = kp->user2 = 0;
    kp->scale = scale;
    kp->orientation = orientation;
    kp->orientation_bin = 0;
    kp->dip = 0;
    std::memcpy(kp->descriptor, desc, 128);
    VIZI_ruzade_keypoint_refresh_mag_squared(kp);
    return kp;
}

std::vector<uint8_t> random_descriptor(std::mt19937& rng, int spread) {
    std::vector<uint8_t> d(128);
    for (auto& b : d)
        b = static_cast<uint8_t>(rng() % spread);
    return d;
}

void append_owned(_VIZI_RuzadeKeypointList* list, _VIZI_RuzadeKeypoint* kp) {
    VIZI_ruzade_keypoint_list_append(list, kp);
    _VIZI_RuzadeKeypoint* own = kp;
    keypoint_unref(own);
}

std::vector<_VIZI_RuzadeKeypoint*> list_keys(const _VIZI_RuzadeKeypointList* list) {
    std::vector<_VIZI_RuzadeKeypoint*> out;
    for (auto* e = list->first; e; e = e->next)
        out.push_back(e->keypoint);
    return out;
}

cv::Mat load_model_picture(const std::string& name) {
    cv::Mat img = cv::imread(page_file("models/" + name + ".jpg"), cv::IMREAD_GRAYSCALE);
    if (img.empty())
        return img;
    if (img.cols > 320 && img.rows > 240) {
        int factor = std::max(img.cols, img.rows) / 320;
        if (factor > 1)
            cv::resize(img, img, cv::Size(img.cols / factor, img.rows / factor), 0, 0,
                       cv::INTER_AREA);
    }
    return img;
}

cv::Mat load_query_picture(const std::string& file) {
    return cv::imread(page_file("queries/" + file), cv::IMREAD_GRAYSCALE);
}

ListPtr find_keypoints(const cv::Mat& gray) {
    cv::Mat g = gray.isContinuous() ? gray : gray.clone();
    return ListPtr(VIZI_ruzade_keypoint_list_find_b8(g.cols, g.rows, g.data,
                                                     static_cast<uint32_t>(g.step), nullptr));
}

std::vector<TruthRow> read_truth() {
    std::vector<TruthRow> rows;
    FILE* f = std::fopen(page_file("truth.tsv").c_str(), "r");
    if (!f)
        return rows;
    char file[256], page[256], kind[256];
    while (std::fscanf(f, "%255s %255s %255s", file, page, kind) == 3)
        rows.push_back({file, page});
    std::fclose(f);
    return rows;
}

const std::vector<std::string>& page_names() {
    static const std::vector<std::string> names = {"blox", "coins",  "defocus", "ihc",
                                                   "logo", "retina", "robot",   "textR"};
    return names;
}

ListPtr opencv_keypoints(const cv::Mat& gray) {
    static cv::Ptr<cv::SIFT> sift = cv::SIFT::create();
    std::vector<cv::KeyPoint> kps;
    cv::Mat desc;
    sift->detectAndCompute(gray, cv::noArray(), kps, desc);
    ListPtr list(VIZI_ruzade_keypoint_list_new(gray.cols, gray.rows, 1));
    for (size_t i = 0; i < kps.size(); ++i) {
        uint8_t d[128];
        for (int j = 0; j < 128; ++j)
            d[j] = cv::saturate_cast<uint8_t>(desc.at<float>(int(i), j));
        float o = -kps[i].angle * float(CV_PI / 180.0);
        if (o < -float(CV_PI))
            o += float(2 * CV_PI);
        append_owned(list.get(),
                     make_keypoint(d, kps[i].pt.x + 0.5f, kps[i].pt.y + 0.5f, kps[i].size / 2, o));
    }
    VIZI_ruzade_keypoint_list_finish(list.get());
    return list;
}

} // namespace ruzade_test
