// A sectioned text profile kept in memory: key and value lines under bracketed section names,
// with the comment lines above them. Unlike private-profile files it keeps every comment and
// blank-line grouping, lets a key occur more than once in a section, and writes back what it read.
#pragma once

#include <platform/stream.h>

#ifndef SLATEO_API
#define SLATEO_API
#endif

// One profile section as a menu item reads it: its folder and its values by key.
class SLATEO_API IProfile {
public:
    virtual ~IProfile() = default;
    // The folder the profile's relative paths start from.
    virtual const wchar_t* GetPath() = 0;
    // The value of key: with a null buffer stores the size it needs in characters (with the
    // terminator) in *size; otherwise copies it into buffer, which holds *size characters.
    // Non-zero on success.
    virtual int GetValue(const wchar_t* key, wchar_t* buffer, int* size, int index) = 0;
};

class SLATEO_API CSlProfile {
public:
    CSlProfile();
    ~CSlProfile();
    CSlProfile(const CSlProfile&) = delete;
    CSlProfile& operator=(const CSlProfile&) = delete;

    // Every operation returns 1 on success and 0 on failure; all but Load fail until a Load
    // succeeded. A null section names the top (unnamed) section; names and keys are compared
    // without regard to case; an empty key matches every entry.
    int Load(IStream* stream);
    // A section name writes only that section. A failed write returns 0.
    int Save(IStream* stream, const wchar_t* section);
    // With a null buffer only *length is set (the value's length plus 1); with a buffer,
    // *length is its size in characters: a value that does not fit returns 0 and sets the
    // needed size. A negative *index receives the key's number of occurrences.
    int GetData(const wchar_t* section, const wchar_t* key, wchar_t* buffer, int* length,
                int* index);
    int SetData(const wchar_t* section, const wchar_t* key, const wchar_t* value, int index);
    // A null key names the section's header note, NotesTrailer its trailing note. A negative
    // *index receives the section's number of entries.
    int GetNotes(const wchar_t* section, const wchar_t* key, wchar_t* buffer, int* length,
                 int* index);
    int SetNotes(const wchar_t* section, const wchar_t* key, const wchar_t* notes, int index);
    // A key removes its index-th occurrence (all with a negative index); a null key removes the
    // section. The top section is emptied instead, since the profile keeps it.
    int Remove(const wchar_t* section, const wchar_t* key, int index);

    struct Section;

private:
    Section* m_pTop;
};

// The key that selects a section's trailing note in GetNotes and SetNotes.
inline const wchar_t* const NotesTrailer = reinterpret_cast<const wchar_t*>(-1);
