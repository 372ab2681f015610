// Trains the shared pages and recognises every camera view, with the engine and with OpenCV
// (SIFT, FLANN k-d trees, the 0.8 ratio test, a RANSAC homography per page), single thread.
// Prints for both: views recognised, false matches, median milliseconds per view (finding the
// keypoints plus matching).
#include <opencv2/calib3d.hpp>
#include <opencv2/flann.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "../tests/match_test_support.h"

using namespace ruzade_test;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

struct Score {
  int recognised = 0, false_matches = 0, views = 0;
  std::vector<double> ms, find_ms;
  void add(const TruthRow& row, const std::string& found, double elapsed) {
    ms.push_back(elapsed);
    if (row.page != "-") ++views;
    if (found.empty()) return;
    if (found == row.page) ++recognised;
    else ++false_matches;
  }
  void print(const char* who) {
    std::sort(ms.begin(), ms.end());
    std::sort(find_ms.begin(), find_ms.end());
    std::printf("%-8s views recognised %d of %d, false matches %d, median %.1f ms per view (finding %.1f ms)\n",
                who, recognised, views, false_matches, ms[ms.size() / 2], find_ms[find_ms.size() / 2]);
  }
};

Score run_engine(const std::vector<cv::Mat>& pages, const std::vector<std::pair<TruthRow, cv::Mat>>& views) {
  DatabasePtr db(VIZI_ruzade_database_new(nullptr));
  std::vector<ListPtr> lists;
  for (size_t i = 0; i < pages.size(); ++i) {
    lists.push_back(find_keypoints(pages[i]));
    VIZI_ruzade_database_add(db.get(), lists.back().get(), reinterpret_cast<void*>(i + 1), nullptr);
  }
  VIZI_ruzade_database_maybe_rebuild(db.get());
  Score s;
  for (auto& [row, view] : views) {
    auto t = Clock::now();
    ListPtr q = find_keypoints(view);
    s.find_ms.push_back(ms_since(t));
    MatchPtr m(VIZI_ruzade_database_match(db.get(), q.get(), nullptr));
    double elapsed = ms_since(t);
    std::string found;
    if (m) found = page_names()[reinterpret_cast<uintptr_t>(VIZI_ruzade_model_get_user_data(m->model)) - 1];
    s.add(row, found, elapsed);
  }
  return s;
}

Score run_opencv(const std::vector<cv::Mat>& pages, const std::vector<std::pair<TruthRow, cv::Mat>>& views) {
  auto sift = cv::SIFT::create();
  std::vector<std::vector<cv::KeyPoint>> page_kps(pages.size());
  std::vector<cv::Mat> rows;
  std::vector<int> owner;
  for (size_t i = 0; i < pages.size(); ++i) {
    cv::Mat d;
    sift->detectAndCompute(pages[i], cv::noArray(), page_kps[i], d);
    rows.push_back(d);
    owner.insert(owner.end(), d.rows, int(i));
  }
  std::vector<int> first(pages.size());
  for (size_t i = 0, at = 0; i < pages.size(); at += rows[i].rows, ++i) first[i] = int(at);
  cv::Mat train;
  cv::vconcat(rows, train);
  cv::flann::Index index(train, cv::flann::KDTreeIndexParams(4));
  Score s;
  for (auto& [row, view] : views) {
    auto t = Clock::now();
    std::vector<cv::KeyPoint> kps;
    cv::Mat d;
    sift->detectAndCompute(view, cv::noArray(), kps, d);
    s.find_ms.push_back(ms_since(t));
    std::string found;
    if (!d.empty()) {
      cv::Mat idx, dist;
      index.knnSearch(d, idx, dist, 2, cv::flann::SearchParams(64));
      std::vector<std::vector<cv::Point2f>> a(pages.size()), b(pages.size());
      for (int i = 0; i < d.rows; ++i) {
        if (dist.at<float>(i, 0) >= 0.64f * dist.at<float>(i, 1)) continue;  // 0.8 on distances
        const int j = idx.at<int>(i, 0), p = owner[j];
        a[p].push_back(page_kps[p][j - first[p]].pt);
        b[p].push_back(kps[i].pt);
      }
      int best = 9;
      for (size_t p = 0; p < pages.size(); ++p) {
        if (a[p].size() < 10) continue;
        std::vector<uint8_t> inliers;
        cv::Mat H = cv::findHomography(a[p], b[p], cv::RANSAC, 3.0, inliers);
        const int n = H.empty() ? 0 : cv::countNonZero(inliers);
        if (n > best) {
          best = n;
          found = page_names()[p];
        }
      }
    }
    s.add(row, found, ms_since(t));
  }
  return s;
}

}  // namespace

int main() {
  cv::setNumThreads(1);
  std::vector<cv::Mat> pages;
  for (const std::string& name : page_names()) pages.push_back(load_model_picture(name));
  std::vector<std::pair<TruthRow, cv::Mat>> views;
  for (const TruthRow& row : read_truth()) views.push_back({row, load_query_picture(row.file)});
  Score ours = run_engine(pages, views);
  Score theirs = run_opencv(pages, views);
  ours.print("engine");
  theirs.print("opencv");
  return 0;
}
