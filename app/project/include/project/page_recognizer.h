// The live camera picture made usable by the work modes, and the project page that lies under
// the camera. Slot 0 is the recognition slot (at most 320 × 240, top row first, red-green-blue);
// slot 1 is the capture slot (the camera frame as delivered: rows bottom-up, blue-green-red).
#pragma once

#include "project/counted_ref.h"
#include "project/rx_bitmap.h"

#include <crvobjrec/ruzade_database.h>
#include <crvobjrec/ruzade_query.h>
#include <crvresource/image.h>
#include <platform/win_types.h>

#include <functional>
#include <string>
#include <vector>

class CPageRecognizer {
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;
    static constexpr int kStride = kWidth * 3;
    // The recognition result below which a picture has too few keypoints to be looked up.
    static constexpr int kTooFewKeypoints = -99;

    // The camera window's current frame: width, height and a copy of the pixels (rows packed,
    // bottom-up, blue-green-red) that the caller frees with delete[]. 1 when a frame came.
    using FrameSource = std::function<int(int* width, int* height, BYTE** bits)>;

    CPageRecognizer();
    CPageRecognizer(const CPageRecognizer&) = delete;
    CPageRecognizer& operator=(const CPageRecognizer&) = delete;

    // The view hands over its camera window's frames here; without a source no frame comes.
    void SetFrameSource(FrameSource source) { m_frameSource = std::move(source); }

    // Takes the current frame into the slot: 1 when one was taken; otherwise the camera's
    // failure result (the slot keeps its picture) or 0 when the frame could not be reduced.
    int CaptureFrame(int slot);
    // -99: fewer than 10 keypoints. 0: no database, query failure, no match, or a match of less
    // than 2 percent of the keypoints. Otherwise the match's feature count. A match, weak or
    // not, sets the label and draws its outline into the slot.
    int Recognize(int slot, std::string& label);
    // Holds a fresh database with the file's models; FALSE when the file does not load (an
    // empty database is held then).
    BOOL LoadDatabase(const std::string& path);
    // The display buffer (320 × 240, top row first, blue-green-red) filled from the slot's
    // top-left 320 × 240 pixels; black where the slot has none.
    const BYTE* GetDisplayBits(int slot);
    // Writes the slot as a picture file, the format by the path's extension; FALSE when the
    // slot is empty, does not hold a picture of the recorded frame size or cannot be written
    // (nothing is left at the path then); `why`, when given, gets the reason in words.
    BOOL SaveImageFile(int slot, const std::string& path, std::string* why = nullptr);
    void DrawKeypoints(int slot);
    int CountKeypoints(int slot);
    // Height and width of slot 0; returns the width.
    int GetSize(int& height, int& width) const;
    Vudaviz::RuzAdeDatabase* GetDatabase() const { return m_database.get(); }
    void SetFrameSize(int width, int height) { m_frameWidth = width, m_frameHeight = height; }
    void GetFrameSize(int& width, int& height) const {
        width = m_frameWidth, height = m_frameHeight;
    }
    // While "Recognition Failed !!" is shown: the Teach tick waits for the box to go.
    bool IsShowingFailure() const { return m_showingFailure; }

    Vudaviz::Image& GetSlot(int slot) { return m_slots[slot == 1 ? 1 : 0]; }
    const CRXBitmap& GetBitmap() const { return m_bitmap; }

    // What a match of `keypoints` picture keypoints makes of the slot and the label: its result
    // by the 2 percent rule, the label and the outline drawn.
    int TakeMatch(int slot, unsigned keypoints, const Vudaviz::RuzAdeQuery::MatchInfo& match,
                  std::string& label);

private:
    // Turns slot 0 upside down and exchanges red and blue, over the slot's own rows.
    void FlipAndSwap();

    CRXBitmap m_bitmap;
    Vudaviz::Image m_slots[2];
    CountedRef<Vudaviz::RuzAdeDatabase> m_database;
    std::vector<BYTE> m_display;
    int m_stride = kStride;
    std::vector<int> m_rowOffsets;
    std::vector<int> m_columnOffsets;
    std::vector<int> m_uprightIndex;
    std::vector<int> m_upsideDownIndex;
    int m_frameWidth = 0, m_frameHeight = 0;
    FrameSource m_frameSource;
    bool m_showingFailure = false;
};
