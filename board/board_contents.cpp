#include <slateo/board_contents.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace BoardContentsInterface {

RECT Rectangle::UnionRect(const RECT* a, const RECT* b) {
    return RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
}

void Matrix3::Identity() {
    m0 = m4 = 1.0f;
    m1 = m2 = m3 = m5 = 0.0f;
}

void* BoardObject::operator new(std::size_t size) noexcept {
    return std::malloc(size ? size : 1);
}
void BoardObject::operator delete(void* p) noexcept {
    std::free(p);
}
void* BoardObject::operator new(std::size_t size, const char*, int) noexcept {
    return std::malloc(size ? size : 1);
}
void BoardObject::operator delete(void* p, const char*, int) noexcept {
    std::free(p);
}

SmartMemory::Data::Data() = default;
SmartMemory::Data::~Data() = default;

SmartMemory::Data* SmartMemory::Data::Refer() {
    __atomic_add_fetch(&refs_, 1, __ATOMIC_RELAXED);
    return this;
}

int32_t SmartMemory::Data::Release() {
    const int32_t left = __atomic_sub_fetch(&refs_, 1, __ATOMIC_ACQ_REL);
    if (left == 0)
        delete this;
    return left;
}

int32_t SmartMemory::Data::RefCount() const {
    return __atomic_load_n(&refs_, __ATOMIC_ACQUIRE);
}

void SmartMemory::ReleaseData() {
    if (data_) {
        data_->Release();
        data_ = nullptr;
    }
}

DrawingObject::DrawingObject(const DrawingObject& other) {
    data_ = other.data_ ? other.data_->Refer() : nullptr;
}

DrawingObject& DrawingObject::operator=(const DrawingObject& other) {
    if (this != &other && data_ != other.data_) {
        ReleaseData();
        data_ = other.data_ ? other.data_->Refer() : nullptr;
    }
    return *this;
}

DrawingObject::~DrawingObject() {
    ReleaseData();
}

void DrawingObject::_constructor(DrawingObject* element) {
    ::new (element) DrawingObject();
}

void DrawingObject::_destructor(DrawingObject* element) {
    element->~DrawingObject();
}

int32_t DrawingObject::Kind() const {
    return data_ ? static_cast<const Data*>(data_)->kind : -1;
}

// Blocks hold their elements inline after the header: one allocation each.
namespace {
template <class Block, class Element> void* allocate_block(std::size_t size, int32_t capacity) {
    if (capacity < 0)
        return nullptr;
    return BoardObject::operator new(size + sizeof(Element) * static_cast<std::size_t>(capacity));
}

int32_t rounded_capacity(int64_t n) {
    const int64_t c = (n + 9) / 10 * 10;
    return c > 0x7FFFFFF0 ? -1 : static_cast<int32_t>(c);
}

// What both blocks' PurchaseMoreSpace do; `items` gives a block's first element.
template <class Block, class Items> Block* purchase_more_space(Block* block, int n, Items items) {
    if (!block) {
        const int32_t cap = rounded_capacity(n);
        return cap < 0 ? nullptr : new (cap) Block(cap);
    }
    if (block->RefCount() <= 1 && block->capacity - block->count >= n)
        return block;
    const int32_t cap = rounded_capacity(int64_t(block->count) + n);
    Block* grown = cap < 0 ? nullptr : new (cap) Block(cap);
    if (!grown)
        return nullptr;
    grown->count = block->count;
    std::copy(items(block), items(block) + block->count, items(grown));
    block->Release();
    return grown;
}
} // namespace

MousePtsObject::Data::Data(int32_t cap) : DrawingObject::Data(1), capacity(cap) {
    matrix.Identity();
    MousePt* p = Points();
    for (int32_t i = 0; i < capacity; ++i)
        new (p + i) MousePt();
}
MousePtsObject::Data::~Data() = default;

void* MousePtsObject::Data::operator new(std::size_t size, int32_t capacity) noexcept {
    return allocate_block<Data, MousePt>(size, capacity);
}
void* MousePtsObject::Data::operator new(std::size_t size, int32_t capacity, const char*,
                                         int) noexcept {
    return allocate_block<Data, MousePt>(size, capacity);
}
void MousePtsObject::Data::operator delete(void* p) noexcept {
    BoardObject::operator delete(p);
}
void MousePtsObject::Data::operator delete(void* p, int32_t) noexcept {
    BoardObject::operator delete(p);
}
void MousePtsObject::Data::operator delete(void* p, int32_t, const char*, int) noexcept {
    BoardObject::operator delete(p);
}

MousePtsObject::Data* MousePtsObject::Data::PurchaseMoreSpace(Data* block, int n) {
    return purchase_more_space(block, n, [](Data* b) { return b->Points(); });
}

int MousePtsObject::Add(const MousePt& point) {
    auto* block = static_cast<Data*>(data_);
    Data* room = Data::PurchaseMoreSpace(block, 1);
    if (!room)
        return 0;
    data_ = room;
    room->Points()[room->count++] = point;
    return 1;
}

int32_t MousePtsObject::Count() const {
    return data_ ? static_cast<const Data*>(data_)->count : 0;
}

const MousePt* MousePtsObject::Points() const {
    return data_ ? static_cast<const Data*>(data_)->Points() : nullptr;
}

DrawingObjectArray::Data::Data(int32_t cap) : capacity(cap) {
    DrawingObject* e = Elements();
    for (int32_t i = 0; i < capacity; ++i)
        DrawingObject::_constructor(e + i);
}
DrawingObjectArray::Data::~Data() {
    DrawingObject* e = Elements();
    for (int32_t i = 0; i < capacity; ++i)
        DrawingObject::_destructor(e + i);
}

void* DrawingObjectArray::Data::operator new(std::size_t size, int32_t capacity) noexcept {
    return allocate_block<Data, DrawingObject>(size, capacity);
}
void* DrawingObjectArray::Data::operator new(std::size_t size, int32_t capacity, const char*,
                                             int) noexcept {
    return allocate_block<Data, DrawingObject>(size, capacity);
}
void DrawingObjectArray::Data::operator delete(void* p) noexcept {
    BoardObject::operator delete(p);
}
void DrawingObjectArray::Data::operator delete(void* p, int32_t) noexcept {
    BoardObject::operator delete(p);
}
void DrawingObjectArray::Data::operator delete(void* p, int32_t, const char*, int) noexcept {
    BoardObject::operator delete(p);
}

DrawingObjectArray::Data* DrawingObjectArray::Data::PurchaseMoreSpace(Data* block, int n) {
    // Elements are copied by assignment, so each copy shares its element's data.
    return purchase_more_space(block, n, [](Data* b) { return b->Elements(); });
}

DrawingObjectArray::DrawingObjectArray(const DrawingObjectArray& other)
    : BoardObject(), data_(other.data_ ? static_cast<Data*>(other.data_->Refer()) : nullptr) {}

DrawingObjectArray& DrawingObjectArray::operator=(const DrawingObjectArray& other) {
    if (this != &other && data_ != other.data_) {
        ReleaseData();
        data_ = other.data_ ? static_cast<Data*>(other.data_->Refer()) : nullptr;
    }
    return *this;
}

DrawingObjectArray::~DrawingObjectArray() {
    ReleaseData();
}

void DrawingObjectArray::ReleaseData() {
    if (data_) {
        data_->Release();
        data_ = nullptr;
    }
}

int DrawingObjectArray::Add(const DrawingObject& object) {
    Data* room = Data::PurchaseMoreSpace(data_, 1);
    if (!room)
        return 0;
    data_ = room;
    room->Elements()[room->count++] = object;
    return 1;
}

int32_t DrawingObjectArray::Count() const {
    return data_ ? data_->count : 0;
}

const DrawingObject* DrawingObjectArray::Elements() const {
    return data_ ? data_->Elements() : nullptr;
}

IBoardContents::IBoardContents(IBoardMain* main) : m_pMain(main) {}
IBoardContents::~IBoardContents() = default;
void IBoardContents::OnCommand(WPARAM, LPARAM) {}

} // namespace BoardContentsInterface
