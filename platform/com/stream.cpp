#include <platform/stream.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

class StreamBase : public ComObject<IStream> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
            *ppv = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
};

// Resolves a seek against the current position and size; false when it would land before 0.
bool resolve_seek(int64_t move, DWORD origin, uint64_t pos, uint64_t size, uint64_t& out) {
    int64_t base = 0;
    if (origin == STREAM_SEEK_SET)
        base = 0;
    else if (origin == STREAM_SEEK_CUR)
        base = static_cast<int64_t>(pos);
    else if (origin == STREAM_SEEK_END)
        base = static_cast<int64_t>(size);
    else
        return false;
    if (move < 0 && base + move < 0)
        return false;
    out = static_cast<uint64_t>(base + move);
    return true;
}

class MemoryStream final : public StreamBase {
public:
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (!pv && cb)
            return STG_E_INVALIDPOINTER;
        ULONG n = 0;
        if (pos_ < bytes_.size())
            n = static_cast<ULONG>(std::min<uint64_t>(cb, bytes_.size() - pos_));
        if (n)
            std::memcpy(pv, bytes_.data() + pos_, n);
        pos_ += n;
        if (pcbRead)
            *pcbRead = n;
        return n == cb ? S_OK : S_FALSE;
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (pcbWritten)
            *pcbWritten = 0;
        if (!pv && cb)
            return STG_E_INVALIDPOINTER;
        try {
            if (pos_ + cb > bytes_.size())
                bytes_.resize(pos_ + cb);
        } catch (const std::bad_alloc&) {
            return STG_E_MEDIUMFULL;
        }
        if (cb)
            std::memcpy(bytes_.data() + pos_, pv, cb);
        pos_ += cb;
        if (pcbWritten)
            *pcbWritten = cb;
        return S_OK;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override {
        uint64_t to = 0;
        if (!resolve_seek(move.QuadPart, origin, pos_, bytes_.size(), to))
            return STG_E_INVALIDFUNCTION;
        pos_ = to;
        if (newPos)
            newPos->QuadPart = pos_;
        return S_OK;
    }

private:
    std::vector<unsigned char> bytes_;
    uint64_t pos_ = 0;
};

class FileStream final : public StreamBase {
public:
    explicit FileStream(FILE* f) : file_(f) {}
    ~FileStream() override { std::fclose(file_); }

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (!pv && cb)
            return STG_E_INVALIDPOINTER;
        const size_t n = cb ? std::fread(pv, 1, cb, file_) : 0;
        if (pcbRead)
            *pcbRead = static_cast<ULONG>(n);
        if (n < cb && std::ferror(file_))
            return STG_E_READFAULT;
        return n == cb ? S_OK : S_FALSE;
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (pcbWritten)
            *pcbWritten = 0;
        if (!pv && cb)
            return STG_E_INVALIDPOINTER;
        const size_t n = cb ? std::fwrite(pv, 1, cb, file_) : 0;
        if (pcbWritten)
            *pcbWritten = static_cast<ULONG>(n);
        if (n != cb || std::fflush(file_) != 0)
            return STG_E_WRITEFAULT;
        return S_OK;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override {
        const long here = std::ftell(file_);
        if (std::fseek(file_, 0, SEEK_END) != 0)
            return STG_E_INVALIDFUNCTION;
        const long size = std::ftell(file_);
        uint64_t to = 0;
        const bool ok = here >= 0 && size >= 0 &&
                        resolve_seek(move.QuadPart, origin, static_cast<uint64_t>(here),
                                     static_cast<uint64_t>(size), to);
        if (!ok) {
            std::fseek(file_, here, SEEK_SET);
            return STG_E_INVALIDFUNCTION;
        }
        if (std::fseek(file_, static_cast<long>(to), SEEK_SET) != 0)
            return STG_E_INVALIDFUNCTION;
        if (newPos)
            newPos->QuadPart = to;
        return S_OK;
    }

private:
    FILE* file_;
};

} // namespace

extern "C" HRESULT CreateStreamOnHGlobal(void* hGlobal, BOOL, IStream** ppstm) {
    if (!ppstm)
        return E_INVALIDARG;
    *ppstm = nullptr;
    if (hGlobal)
        return E_INVALIDARG;
    auto* s = new (std::nothrow) MemoryStream;
    if (!s)
        return E_OUTOFMEMORY;
    *ppstm = s;
    return S_OK;
}

extern "C" HRESULT SHCreateStreamOnFileA(const char* pszFile, DWORD grfMode, IStream** ppstm) {
    if (!ppstm)
        return E_INVALIDARG;
    *ppstm = nullptr;
    if (!pszFile)
        return E_INVALIDARG;
    const DWORD access = grfMode & 0x3;
    const char* mode = "rb";
    if (grfMode & STGM_CREATE)
        mode = access == STGM_READWRITE ? "w+b" : "wb";
    else if (access == STGM_WRITE || access == STGM_READWRITE)
        mode = "r+b";
    FILE* f = std::fopen(pszFile, mode);
    if (!f)
        return errno == ENOENT ? STG_E_FILENOTFOUND : STG_E_ACCESSDENIED;
    auto* s = new (std::nothrow) FileStream(f);
    if (!s) {
        std::fclose(f);
        return E_OUTOFMEMORY;
    }
    *ppstm = s;
    return S_OK;
}
