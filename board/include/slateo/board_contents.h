// Value and shared-data types that strokes, drawables and the board's host pass to one another.
// Everything handed across the library boundary is allocated and freed through BoardObject, so
// memory always goes back to the module that gave it out.
#pragma once

#include <slateo/gdi.h>

#include <cstddef>
#include <cstdint>

#ifndef SLATEO_API
#define SLATEO_API
#endif

namespace BoardContentsInterface {

class SLATEO_API Rectangle {
public:
    // Smaller left and top, larger right and bottom; empty rectangles widen the result too.
    static RECT UnionRect(const RECT* a, const RECT* b);
};

struct SLATEO_API Matrix3 {
    float m0 = 0, m1 = 0, m2 = 0, m3 = 0, m4 = 0, m5 = 0;
    void Identity();
};

// Allocation through the library's heap. A failed allocation gives null (no exception crosses
// the library boundary), so `new` of a board object must be checked.
class SLATEO_API BoardObject {
public:
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* p) noexcept;
    static void* operator new(std::size_t size, const char* file, int line) noexcept;
    static void operator delete(void* p, const char* file, int line) noexcept;
};

class SLATEO_API SmartMemory : public BoardObject {
public:
    class SLATEO_API Data : public BoardObject {
    public:
        Data();
        virtual ~Data();
        Data(const Data&) = delete;
        Data& operator=(const Data&) = delete;
        // Adds a reference and returns the block.
        Data* Refer();
        // The same for a block that may be null: null stays null.
        static Data* Refer(Data* block) { return block ? block->Refer() : nullptr; }
        // Drops a reference and gives the count left; the last one destroys the block.
        int32_t Release();
        int32_t RefCount() const;

    private:
        int32_t refs_ = 1;
    };

    void ReleaseData();
    Data* GetData() const { return data_; }

protected:
    SmartMemory() = default;
    Data* data_ = nullptr;
};

class SLATEO_API DrawingObject : public SmartMemory {
public:
    class SLATEO_API Data : public SmartMemory::Data {
    public:
        explicit Data(int32_t kind = 0) : kind(kind) {}
        int32_t kind; // 0 plain drawing record, 1 pointer-sample list
    };

    DrawingObject() = default;
    DrawingObject(const DrawingObject& other);
    DrawingObject& operator=(const DrawingObject& other);
    ~DrawingObject();

    // Element hooks of the array block: make an element empty, release an element.
    static void _constructor(DrawingObject* element);
    static void _destructor(DrawingObject* element);

    int32_t Kind() const;
};

// One pointer sample: x, y, flags (0x8000 first of a segment, 0x4000 last), weight.
struct MousePt {
    int16_t x = 0;
    int16_t y = 0;
    uint16_t flags = 0;
    uint16_t weight = 100;
};
static_assert(sizeof(MousePt) == 8);

inline constexpr uint16_t kFirstPoint = 0x8000;
inline constexpr uint16_t kLastPoint = 0x4000;

class SLATEO_API MousePtsObject : public DrawingObject {
public:
    class SLATEO_API Data : public DrawingObject::Data {
    public:
        explicit Data(int32_t capacity);
        ~Data() override;

        static void* operator new(std::size_t size, int32_t capacity) noexcept;
        static void* operator new(std::size_t size, int32_t capacity, const char* file,
                                  int line) noexcept;
        static void operator delete(void* p) noexcept;
        static void operator delete(void* p, int32_t capacity) noexcept;
        static void operator delete(void* p, int32_t capacity, const char* file, int line) noexcept;

        // A block with room for n more samples that the caller may write: the same block when
        // it is unshared and roomy enough, else a new one holding copies (the caller's reference
        // to the old block is then released). Null when the allocation fails; the old block
        // and the caller's reference to it are then untouched.
        static Data* PurchaseMoreSpace(Data* block, int n);

        MousePt* Points() { return reinterpret_cast<MousePt*>(this + 1); }
        const MousePt* Points() const { return reinterpret_cast<const MousePt*>(this + 1); }

        Matrix3 matrix;
        int32_t count = 0;
        int32_t capacity;
    };

    MousePtsObject() = default;
    // Returns 1, or 0 when no room could be made (nothing is added then).
    int Add(const MousePt& point);
    int32_t Count() const;
    const MousePt* Points() const;
};

class SLATEO_API DrawingObjectArray : public BoardObject {
public:
    class SLATEO_API Data : public SmartMemory::Data {
    public:
        explicit Data(int32_t capacity);
        ~Data() override;

        static void* operator new(std::size_t size, int32_t capacity) noexcept;
        static void* operator new(std::size_t size, int32_t capacity, const char* file,
                                  int line) noexcept;
        static void operator delete(void* p) noexcept;
        static void operator delete(void* p, int32_t capacity) noexcept;
        static void operator delete(void* p, int32_t capacity, const char* file, int line) noexcept;

        // As MousePtsObject::Data::PurchaseMoreSpace; elements are copied as shared references.
        static Data* PurchaseMoreSpace(Data* block, int n);

        DrawingObject* Elements() { return reinterpret_cast<DrawingObject*>(this + 1); }
        const DrawingObject* Elements() const {
            return reinterpret_cast<const DrawingObject*>(this + 1);
        }

        int32_t count = 0;
        int32_t capacity;
    };

    DrawingObjectArray() = default;
    DrawingObjectArray(const DrawingObjectArray& other);
    DrawingObjectArray& operator=(const DrawingObjectArray& other);
    ~DrawingObjectArray();

    void ReleaseData();
    // Returns 1, or 0 when no room could be made (nothing is added then).
    int Add(const DrawingObject& object);
    int32_t Count() const;
    const DrawingObject* Elements() const;
    Data* GetData() const { return data_; }

private:
    Data* data_ = nullptr;
};

class IBoardMain;

// Base for board hosts' contents; the library derives nothing from it.
class SLATEO_API IBoardContents {
public:
    explicit IBoardContents(IBoardMain* main);
    virtual ~IBoardContents();
    virtual BOOL Initialize() = 0;
    virtual void Draw(HDC hdc, const RECT& rect) = 0;
    virtual void Uninitialize() = 0;
    virtual void OnCommand(WPARAM wParam, LPARAM lParam);

protected:
    IBoardMain* m_pMain;
};

#pragma pack(push, 1)
struct ToolInfo {
    uint16_t size;
    uint16_t tool;
    uint16_t delay;     // finish delay in milliseconds
    uint16_t parameter; // per tool: eraser size, softness, shape code in the high byte
};
struct LineInfo {
    uint16_t size;
    int16_t type; // must be 0
    uint16_t width;
    int16_t zero;    // must be 0
    uint32_t colour; // ARGB, not premultiplied
};
struct SurfaceInfo {
    uint16_t size;
    int16_t type;    // must be 0
    uint32_t colour; // ARGB
};
// The brush's longer tool record (tool 350).
struct BrushToolInfo {
    uint16_t size; // 14
    uint16_t tool;
    uint16_t delay;
    uint8_t softness;
    uint8_t unused7;
    uint8_t tipLength; // the tip spans tipLength x 20 running-total units
    uint8_t slowSpeed;
    uint8_t fastSpeed;
    uint8_t unused11;
    uint16_t minimumWidth;
};
struct EnvironmentInfo {
    uint16_t value;
    uint16_t unused;
    uint32_t background; // 0xFFFFFFFF: none
};
#pragma pack(pop)
static_assert(sizeof(ToolInfo) == 8 && sizeof(LineInfo) == 12 && sizeof(SurfaceInfo) == 8 &&
              sizeof(EnvironmentInfo) == 8 && sizeof(BrushToolInfo) == 14);

} // namespace BoardContentsInterface
