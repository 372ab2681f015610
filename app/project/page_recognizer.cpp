#include "project/page_recognizer.h"

#include "project/path_helpers.h"
#include "project/picture_file.h"
#include "project/rx_trainer.h"

#include <crvobjrec/ruzade_keypoint_list.h>
#include <platform/ui/message_box.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

using Vudaviz::RESULT_SUCCESS;

namespace {

constexpr int kPixels = CPageRecognizer::kWidth * CPageRecognizer::kHeight;

// The keypoints of a picture, in a list of its own; empty when none could be found.
CountedRef<Vudaviz::RuzAdeKeypointList> extract(const Vudaviz::Image& picture) {
    CountedRef<Vudaviz::RuzAdeKeypointList> list = MakeCounted<Vudaviz::RuzAdeKeypointList>();
    if (list && list->extract(&picture, false) != RESULT_SUCCESS)
        list.reset();
    return list;
}

std::vector<Vudaviz::FeaturePoint> points_of(const Vudaviz::RuzAdeKeypointList* list) {
    std::vector<Vudaviz::FeaturePoint> points;
    if (list == nullptr || list->get_feature_points(&points) != RESULT_SUCCESS)
        points.clear();
    return points;
}

} // namespace

CPageRecognizer::CPageRecognizer()
    : m_display(size_t(kPixels) * 3), m_rowOffsets(kHeight), m_columnOffsets(kWidth),
      m_uprightIndex(kPixels), m_upsideDownIndex(kPixels) {
    m_bitmap.SetBitmapInfo(1600, 1200);
    // The flip and display of every Teach tick look their offsets up instead of working them
    // out per pixel.
    for (int i = 0; i < kHeight; ++i)
        m_rowOffsets[i] = i * m_stride;
    for (int j = 0; j < kWidth; ++j)
        m_columnOffsets[j] = j * 3;
    for (int i = 0; i < kHeight; ++i) {
        for (int j = 0; j < kWidth; ++j) {
            m_uprightIndex[i * kWidth + j] = m_rowOffsets[i] + m_columnOffsets[j];
            m_upsideDownIndex[i * kWidth + j] = m_rowOffsets[kHeight - 1 - i] + m_columnOffsets[j];
        }
    }
}

int CPageRecognizer::CaptureFrame(int slot) {
    int width = 0, height = 0;
    BYTE* bits = nullptr;
    const int delivered = m_frameSource ? m_frameSource(&width, &height, &bits) : 0;
    const std::unique_ptr<BYTE[]> frame(delivered == 1 ? bits : nullptr);
    const bool came = delivered == 1 && frame != nullptr && width > 0 && height > 0;
    if (delivered == 1 && !came)
        return 0;
    const unsigned w = unsigned(width), h = unsigned(height);
    if (slot == 1) {
        if (came && m_slots[1].copy_buffer(w, h, Vudaviz::FORMAT_RGB24, frame.get(),
                                           Vudaviz::FORMAT_UNSPECIFIED) != RESULT_SUCCESS)
            return 0;
        return delivered;
    }
    SetFrameSize(came ? width : 0, came ? height : 0);
    if (!came)
        return delivered;
    Vudaviz::Image& picture = m_slots[0];
    if (picture.copy_buffer(w, h, Vudaviz::FORMAT_RGB24, frame.get(),
                            Vudaviz::FORMAT_UNSPECIFIED) != RESULT_SUCCESS)
        return 0;
    const unsigned factor = CRXTrainer::ReductionFactor(w, h);
    if (picture.down_sample(factor, factor, true) != RESULT_SUCCESS)
        return 0;
    // The rows are still bottom-up here, so cutting from row 0 keeps the picture's bottom.
    if (picture.get_width() > unsigned(kWidth) || picture.get_height() > unsigned(kHeight)) {
        if (picture.crop(0, 0, std::min(picture.get_width(), unsigned(kWidth)),
                         std::min(picture.get_height(), unsigned(kHeight))) != RESULT_SUCCESS)
            return 0;
    }
    FlipAndSwap();
    return delivered;
}

void CPageRecognizer::FlipAndSwap() {
    Vudaviz::Image& picture = m_slots[0];
    BYTE* data = picture.get_raw_data();
    const int w = int(picture.get_width()), h = int(picture.get_height());
    if (data == nullptr || w <= 0 || h <= 0 || w > kWidth || h > kHeight)
        return;
    BYTE* out = m_display.data();
    if (w == kWidth && h == kHeight) {
        for (int k = 0; k < kPixels; ++k) {
            const BYTE* from = data + m_upsideDownIndex[k];
            BYTE* to = out + m_uprightIndex[k];
            to[0] = from[2], to[1] = from[1], to[2] = from[0];
        }
    } else {
        // A frame size outside the camera's list reduces to less: the slot's own rows.
        for (int i = 0; i < h; ++i) {
            const BYTE* from = data + size_t(h - 1 - i) * w * 3;
            BYTE* to = out + size_t(i) * w * 3;
            for (int j = 0; j < w * 3; j += 3)
                to[j] = from[j + 2], to[j + 1] = from[j + 1], to[j + 2] = from[j];
        }
    }
    std::memcpy(data, out, size_t(w) * h * 3);
}

const BYTE* CPageRecognizer::GetDisplayBits(int slot) {
    const Vudaviz::Image& picture = GetSlot(slot);
    const BYTE* data = picture.get_raw_data();
    const int w = int(picture.get_width()), h = int(picture.get_height());
    const int rows = data != nullptr ? std::min(h, kHeight) : 0;
    const int columns = std::min(w, kWidth);
    if (rows < kHeight || columns < kWidth)
        std::fill(m_display.begin(), m_display.end(), BYTE(0));
    for (int i = 0; i < rows; ++i) {
        const BYTE* from = data + size_t(i) * w * 3;
        BYTE* to = m_display.data() + m_rowOffsets[i];
        for (int j = 0; j < columns * 3; j += 3)
            to[j] = from[j + 2], to[j + 1] = from[j + 1], to[j + 2] = from[j];
    }
    return m_display.data();
}

int CPageRecognizer::Recognize(int slot, std::string& label) {
    // Without a database nothing is looked up, and nothing is made for it.
    if (!m_database || m_showingFailure)
        return 0;
    Vudaviz::Image& picture = GetSlot(slot);
    CountedRef<Vudaviz::RuzAdeKeypointList> list = extract(picture);
    const std::vector<Vudaviz::FeaturePoint> points = points_of(list.get());
    if (points.size() < 10)
        return kTooFewKeypoints;
    CountedRef<Vudaviz::RuzAdeQuery> query = MakeCounted<Vudaviz::RuzAdeQuery>();
    if (!query || query->recognize(m_database.get(), list.get(), 0) != RESULT_SUCCESS) {
        // Timer ticks keep coming under the box; they find the flag and wait for it to go.
        m_showingFailure = true;
        ui::MessageBox("Recognition Failed !!", MB_OK);
        m_showingFailure = false;
        return 0;
    }
    list.reset();
    if (query->get_num_matches() == 0)
        return 0;
    Vudaviz::RuzAdeQuery::MatchInfo match;
    if (query->get_match_info(0, &match) != RESULT_SUCCESS)
        return 0;
    return TakeMatch(slot, unsigned(points.size()), match, label);
}

int CPageRecognizer::TakeMatch(int slot, unsigned keypoints,
                               const Vudaviz::RuzAdeQuery::MatchInfo& match, std::string& label) {
    int result = int(match.num_features);
    if (keypoints == 0 || uint64_t(match.num_features) * 100 / keypoints < 2)
        result = 0;
    label.clear();
    label = match.label;
    // The outline's four corners follow the six pose values.
    const float* corner = match.pose_and_outline + 6;
    Vudaviz::Image& picture = GetSlot(slot);
    for (int k = 0; k < 4; ++k) {
        const int next = (k + 1) % 4;
        picture.draw_line(int(corner[2 * k]), int(corner[2 * k + 1]), int(corner[2 * next]),
                          int(corner[2 * next + 1]), 0, 0, 255, Vudaviz::COLORSPACE_NONE);
    }
    return result;
}

BOOL CPageRecognizer::LoadDatabase(const std::string& path) {
    m_database.reset();
    m_database = MakeCounted<Vudaviz::RuzAdeDatabase>();
    if (!m_database)
        return FALSE;
    if (LoadDatabaseFile(*m_database, path) == RESULT_SUCCESS)
        return TRUE;
    // Whatever a failed load left behind is not kept: an empty database finds nothing.
    m_database = MakeCounted<Vudaviz::RuzAdeDatabase>();
    return FALSE;
}

BOOL CPageRecognizer::SaveImageFile(int slot, const std::string& path, std::string* why) {
    const CRXBitmap::BitmapInfoHeader& info = m_bitmap.GetBitmapInfo();
    if (info.biWidth != m_frameWidth || info.biHeight != m_frameHeight)
        m_bitmap.SetBitmapInfo(m_frameWidth, m_frameHeight);
    const Vudaviz::Image& picture = GetSlot(slot);
    const BYTE* data = picture.get_raw_data();
    const unsigned w = picture.get_width(), h = picture.get_height();
    if (data == nullptr || w == 0 || h == 0 || int(w) != m_frameWidth || int(h) != m_frameHeight) {
        if (why != nullptr)
            *why = "The camera gave no picture of the size it shows.";
        return FALSE;
    }
    // Slot 1 holds the frame as the camera gives it (bottom-up, blue first); slot 0 is upright
    // red-green-blue already.
    Vudaviz::Image upright(w, h, Vudaviz::FORMAT_RGB24);
    BYTE* out = upright.get_raw_data();
    if (out == nullptr) {
        if (why != nullptr)
            *why = WriteFailureText(ENOMEM);
        return FALSE;
    }
    const size_t row = size_t(w) * 3;
    for (unsigned y = 0; y < h; ++y) {
        BYTE* to = out + y * row;
        if (slot != 1) {
            std::memcpy(to, data + y * row, row);
            continue;
        }
        const BYTE* from = data + size_t(h - 1 - y) * row;
        for (size_t j = 0; j < row; j += 3)
            to[j] = from[j + 2], to[j + 1] = from[j + 1], to[j + 2] = from[j];
    }
    // The writer puts the file in place only once it is whole.
    return WriteImageFile(path, upright, 0.9, why) == RESULT_SUCCESS ? TRUE : FALSE;
}

void CPageRecognizer::DrawKeypoints(int slot) {
    Vudaviz::Image& picture = GetSlot(slot);
    const CountedRef<Vudaviz::RuzAdeKeypointList> list = extract(picture);
    for (const Vudaviz::FeaturePoint& point : points_of(list.get())) {
        if (point.x >= 0 && point.y >= 0)
            picture.draw_circle(unsigned(point.x), unsigned(point.y), 2, 255, 255, 0,
                                Vudaviz::COLORSPACE_NONE);
    }
}

int CPageRecognizer::CountKeypoints(int slot) {
    const CountedRef<Vudaviz::RuzAdeKeypointList> list = extract(GetSlot(slot));
    return int(points_of(list.get()).size());
}

int CPageRecognizer::GetSize(int& height, int& width) const {
    height = int(m_slots[0].get_height());
    width = int(m_slots[0].get_width());
    return width;
}
