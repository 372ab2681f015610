// Byte streams in the shape of the COM IStream: sequential reads and writes with a seek pointer,
// over memory or over a file. Pictures are loaded from and saved to them.
#pragma once

#include <platform/com.h>

#include <cstdint>

#ifndef PLATFORM_COM_API
#define PLATFORM_COM_API
#endif

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    int64_t QuadPart;
};
union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    uint64_t QuadPart;
};

inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

inline constexpr DWORD STGM_READ = 0x00000000;
inline constexpr DWORD STGM_WRITE = 0x00000001;
inline constexpr DWORD STGM_READWRITE = 0x00000002;
inline constexpr DWORD STGM_CREATE = 0x00001000;

inline constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);
inline constexpr HRESULT STG_E_FILENOTFOUND = static_cast<HRESULT>(0x80030002u);
inline constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005u);
inline constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);
inline constexpr HRESULT STG_E_READFAULT = static_cast<HRESULT>(0x8003001Eu);
inline constexpr HRESULT STG_E_WRITEFAULT = static_cast<HRESULT>(0x8003001Du);
inline constexpr HRESULT STG_E_INVALIDPOINTER = static_cast<HRESULT>(0x80030009u);

// {0000000C-0000-0000-C000-000000000046}
inline constexpr IID IID_IStream = {
    0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {0C733A30-2A1C-11CE-ADE5-00AA0044773D}
inline constexpr IID IID_ISequentialStream = {
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};

struct ISequentialStream : IUnknown {
    // Reads up to cb bytes; fewer (S_FALSE) only at the end of the stream.
    virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    // Writes all cb bytes or fails; a memory stream grows as needed.
    virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;

protected:
    ~ISequentialStream() = default;
};

struct IStream : ISequentialStream {
    // Moves the seek pointer; a position before the start is refused with
    // STG_E_INVALIDFUNCTION and leaves the pointer where it was.
    virtual HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                         ULARGE_INTEGER* plibNewPosition) = 0;

protected:
    ~IStream() = default;
};

extern "C" {
// A growable stream in memory, starting empty; hGlobal must be null (memory handles are not
// modelled) and the stream always owns its bytes.
PLATFORM_COM_API HRESULT CreateStreamOnHGlobal(void* hGlobal, BOOL fDeleteOnRelease,
                                               IStream** ppstm);
// A stream over a file: STGM_READ opens an existing file; STGM_CREATE with STGM_WRITE or
// STGM_READWRITE creates or truncates it.
PLATFORM_COM_API HRESULT SHCreateStreamOnFileA(const char* pszFile, DWORD grfMode, IStream** ppstm);
}
