#include <project/board_records.h>

#include <slateo/board_contents.h>

#include <algorithm>

namespace board {
namespace {

void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v & 0xFF));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, uint16_t(v & 0xFFFF));
    put16(b, uint16_t(v >> 16));
}
uint16_t word(const std::vector<uint8_t>& b, size_t offset) {
    if (offset + 1 >= b.size())
        return 0;
    return uint16_t(b[offset] | b[offset + 1] << 8);
}
// The record's size field must name exactly the bytes given.
bool sized(const std::vector<uint8_t>& b, size_t size) {
    return b.size() == size && word(b, 0) == size;
}

} // namespace

Record::Record(std::vector<uint8_t> bytes) : _bytes(std::move(bytes)) {
    if (_bytes.size() < 8)
        _bytes.resize(8, 0);
}

uint16_t Record::Word(size_t offset) const {
    return word(_bytes, offset);
}

std::vector<uint8_t> Record::Bytes() const {
    const size_t n = std::min<size_t>(Size(), _bytes.size());
    return std::vector<uint8_t>(_bytes.begin(), _bytes.begin() + long(n));
}

// The library's record types are packed byte layouts; the bytes are at least their size.
const BoardContentsInterface::ToolInfo* Record::AsTool() const {
    return reinterpret_cast<const BoardContentsInterface::ToolInfo*>(Data());
}
const BoardContentsInterface::LineInfo* Record::AsLine() const {
    return _bytes.size() >= 12 ? reinterpret_cast<const BoardContentsInterface::LineInfo*>(Data())
                               : nullptr;
}
const BoardContentsInterface::SurfaceInfo* Record::AsSurface() const {
    return reinterpret_cast<const BoardContentsInterface::SurfaceInfo*>(Data());
}
const BoardContentsInterface::EnvironmentInfo* Record::AsEnvironment() const {
    return reinterpret_cast<const BoardContentsInterface::EnvironmentInfo*>(Data());
}

Record MakeToolInfo(uint16_t code, uint16_t parameter) {
    std::vector<uint8_t> b;
    put16(b, 6);
    put16(b, code);
    put16(b, parameter);
    return Record(std::move(b));
}

Record MakeToolInfo(uint16_t code, uint16_t first, uint16_t second) {
    std::vector<uint8_t> b;
    put16(b, 8);
    put16(b, code);
    put16(b, first);
    put16(b, second);
    return Record(std::move(b));
}

Record MakeEraserTool(uint16_t width) {
    return MakeToolInfo(100, 0, width);
}

Record MakeShapeTool(int kind) {
    std::vector<uint8_t> b;
    put16(b, 8);
    put16(b, 400);
    put16(b, 0);
    b.push_back(1);
    b.push_back(uint8_t((kind & 0x07) | 0x08 | 0x10 | (kind == 4 ? 0x20 : 0)));
    return Record(std::move(b));
}

Record MakeLineInfo(uint16_t width, uint32_t colour, uint16_t reserved) {
    std::vector<uint8_t> b;
    put16(b, 12);
    put16(b, 0);
    put16(b, width);
    put16(b, reserved);
    put32(b, colour);
    return Record(std::move(b));
}

Record MakeSurfaceInfo(uint32_t colour) {
    std::vector<uint8_t> b;
    put16(b, 8);
    put16(b, 0);
    put32(b, colour);
    return Record(std::move(b));
}

Record MakeEnvironmentInfo(uint16_t value, uint32_t background) {
    std::vector<uint8_t> b;
    put16(b, value);
    put16(b, 0);
    put32(b, background);
    return Record(std::move(b));
}

bool IsValidToolInfo(const std::vector<uint8_t>& b) {
    switch (word(b, 2)) {
    case 0:
    case 1:
        return sized(b, 6);
    case 100:
    case 200:
    case 300:
    case 400:
        return sized(b, 8);
    case 350:
        return sized(b, 14);
    default:
        return false;
    }
}

bool IsValidLineInfo(const std::vector<uint8_t>& b) {
    return sized(b, 12) && word(b, 2) == 0 && word(b, 6) == 0;
}

bool IsValidSurfaceInfo(const std::vector<uint8_t>& b) {
    return sized(b, 8) && word(b, 2) == 0;
}

uint32_t LineColour(COLORREF colour, uint8_t alpha) {
    return uint32_t(alpha) << 24 | uint32_t(GetRValue(colour)) << 16 |
           uint32_t(GetGValue(colour)) << 8 | uint32_t(GetBValue(colour));
}

int BoardState::CurrentWidth() const {
    return selectedMode >= 2 && selectedMode <= 5 ? width[selectedMode - 2] : -1;
}

void BoardState::SetCurrentWidth(int value) {
    if (selectedMode >= 2 && selectedMode <= 5)
        width[selectedMode - 2] = value;
}

void BoardState::Apply(int mode) {
    appliedMode = mode;
    if (mode >= 2 && mode <= 5)
        lastDrawingMode = mode;
}

const COLORREF kPalette[2][kPaletteColumns] = {
    {RGB(0, 0, 0), RGB(128, 128, 128), RGB(128, 0, 0), RGB(128, 128, 0), RGB(0, 128, 0),
     RGB(0, 128, 128), RGB(0, 0, 128), RGB(128, 0, 128), RGB(128, 128, 64), RGB(0, 64, 64),
     RGB(0, 128, 255), RGB(0, 64, 128), RGB(128, 0, 255), RGB(128, 64, 0)},
    {RGB(255, 255, 255), RGB(192, 192, 192), RGB(255, 0, 0), RGB(255, 255, 0), RGB(0, 255, 0),
     RGB(0, 255, 255), RGB(0, 0, 255), RGB(255, 0, 255), RGB(255, 255, 128), RGB(0, 255, 128),
     RGB(128, 255, 255), RGB(128, 128, 255), RGB(255, 0, 128), RGB(255, 128, 64)},
};

COLORREF PickPaletteColour(int x, int y, COLORREF current) {
    int row;
    if (y > 8 && y < 22)
        row = 0;
    else if (y > 26 && y < 40)
        row = 1;
    else
        return current;
    for (int i = 0; i < kPaletteColumns; ++i)
        if (x >= 30 + 16 * i && x <= 42 + 16 * i)
            return kPalette[row][i];
    return current;
}

int StepWidth(int width, int delta) {
    if ((delta < 0 && width <= kMinWidth) || (delta > 0 && width >= kMaxWidth))
        return width;
    return std::clamp(width + delta, kMinWidth, kMaxWidth);
}

} // namespace board
