// Where a slider's thumb stands for a position and which position a thumb centre means.
#pragma once

struct SliderScale {
    int minimum = 0, maximum = 100;
    int channelWidth = 0, thumbWidth = 0;
    int leftMargin = 0, rightMargin = 0;

    // Pixels the thumb centre travels over.
    int Track() const { return channelWidth - leftMargin - rightMargin - thumbWidth; }
    // An empty range or track keeps the thumb at the left margin and the position at the minimum.
    int CentreForPos(int pos) const {
        const int left = leftMargin + thumbWidth / 2;
        if (maximum == minimum)
            return left;
        return left + int(double(pos - minimum) / double(maximum - minimum) * double(Track()));
    }
    int PosForCentre(int x) const {
        if (Track() == 0)
            return minimum;
        return minimum + int(double(x - leftMargin - thumbWidth / 2) / double(Track()) *
                             double(maximum - minimum));
    }
};
