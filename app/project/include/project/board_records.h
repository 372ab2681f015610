// The whiteboard's shared vocabulary: its private messages, the size-prefixed records handed to
// the board library, the tool choice of the board dialog and the tool bars' small rules.
#pragma once

#include <platform/ui/win_ui.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace BoardContentsInterface {
struct ToolInfo;
struct LineInfo;
struct SurfaceInfo;
struct EnvironmentInfo;
} // namespace BoardContentsInterface

// Message numbers are per window: WM_USER + 801 is also the tool bar's command at the main view.
constexpr UINT WM_BOARD_REDRAW = WM_USER + 800;
constexpr UINT WM_BOARD_ENVIRONMENT = WM_USER + 801;
constexpr UINT WM_BOARD_TOOLBAR_CLOSED = WM_USER + 802;
constexpr UINT WM_BOARD_SELECT_MODE = WM_USER + 803;
constexpr UINT WM_BOARD_SHOWN = WM_USER + 805;

// Board commands of the board dialog; mode m is command m + 32814.
constexpr UINT ID_BOARD_POINTER = 32815;
constexpr UINT ID_BOARD_PEN = 32816;
constexpr UINT ID_BOARD_MARKER = 32817;
constexpr UINT ID_BOARD_SHAPE = 32818;
constexpr UINT ID_BOARD_ERASER = 32819;
constexpr UINT ID_BOARD_WIDTH = 32820;
constexpr UINT ID_BOARD_COLOUR = 32821;
constexpr UINT ID_BOARD_BACKGROUND = 32822;
constexpr UINT ID_BOARD_SAVE = 32823;
constexpr UINT ID_BOARD_PRINT = 32824;
constexpr UINT kBoardModeCommandBase = 32814;

namespace board {

// A record as the library reads it: little-endian 16-bit fields after a 16-bit size. The bytes
// are kept at least 8 long (zero padded), so a short record is never read past its end.
class Record {
public:
    Record() = default;
    explicit Record(std::vector<uint8_t> bytes);

    bool Empty() const { return _bytes.empty(); }
    uint16_t Size() const { return Word(0); }
    uint16_t Word(size_t offset) const;
    uint8_t Byte(size_t offset) const { return offset < _bytes.size() ? _bytes[offset] : 0; }
    uint32_t DWord(size_t offset) const { return Word(offset) | uint32_t(Word(offset + 2)) << 16; }
    // The record's own bytes (Size() of them).
    std::vector<uint8_t> Bytes() const;
    const uint8_t* Data() const { return _bytes.empty() ? nullptr : _bytes.data(); }

    const BoardContentsInterface::ToolInfo* AsTool() const;
    const BoardContentsInterface::LineInfo* AsLine() const;
    const BoardContentsInterface::SurfaceInfo* AsSurface() const;
    const BoardContentsInterface::EnvironmentInfo* AsEnvironment() const;

private:
    std::vector<uint8_t> _bytes;
};

// Tool codes 0 and 1 carry one parameter (size 6).
Record MakeToolInfo(uint16_t code, uint16_t parameter);
// Tools 200 and 300: (500, 1) and (500, 2).
Record MakeToolInfo(uint16_t code, uint16_t first, uint16_t second);
Record MakeEraserTool(uint16_t width);
// Tool 400: the library reads the shape's corners from the kind (1 ellipse, 2 line, 3 triangle,
// 4 a square turned 45 degrees, drawn filled).
Record MakeShapeTool(int kind);
Record MakeLineInfo(uint16_t width, uint32_t colour, uint16_t reserved = 0);
Record MakeSurfaceInfo(uint32_t colour);
Record MakeEnvironmentInfo(uint16_t value, uint32_t background);

// Whether the board dialog takes the record: the size must fit the tool code, the type be 0.
bool IsValidToolInfo(const std::vector<uint8_t>& bytes);
bool IsValidLineInfo(const std::vector<uint8_t>& bytes);
bool IsValidSurfaceInfo(const std::vector<uint8_t>& bytes);

// A COLORREF as the line's 0xAARRGGBB colour.
uint32_t LineColour(COLORREF colour, uint8_t alpha);

// The tool choice of the board dialog.
struct BoardState {
    int32_t width[4] = {5, 15, 15, 15}; // modes 2 to 5
    int32_t colour = 0;                 // COLORREF
    int32_t selectedMode = 1;
    int32_t appliedMode = 1;
    int32_t lastDrawingMode = 2;
    int32_t shapeKind = 2;

    // The width of the selected mode; -1 outside modes 2-5.
    int CurrentWidth() const;
    // Does nothing outside modes 2-5.
    void SetCurrentWidth(int value);
    void Apply(int mode);
};

// The colour bar's palette: two rows of 14 swatches.
inline constexpr int kPaletteColumns = 14;
extern const COLORREF kPalette[2][kPaletteColumns];
// The swatch under the point, or `current` when the point hits none.
COLORREF PickPaletteColour(int x, int y, COLORREF current);

// The width bar's smaller and larger buttons keep the width in 1-20.
inline constexpr int kMinWidth = 1;
inline constexpr int kMaxWidth = 20;
int StepWidth(int width, int delta);

} // namespace board
