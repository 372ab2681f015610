#include "board_fixtures.h"
#include "profile_round_trip.h"

#include <slateo/sl_profile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <random>
#include <string>
#include <time.h>
#include <vector>

using namespace board_test;

namespace {

class Profile : public ::testing::Test {
protected:
    void load(const std::string& text) {
        MemoryStream in(text);
        ASSERT_EQ(profile.Load(in.s), 1);
    }
    std::string saved(const wchar_t* section = nullptr) {
        MemoryStream out;
        EXPECT_EQ(profile.Save(out.s, section), 1);
        return out.bytes();
    }
    std::wstring value(const wchar_t* section, const wchar_t* key, int* index = nullptr) {
        int length = 0;
        int again = index ? *index : 0;
        if (!profile.GetData(section, key, nullptr, &length, index))
            return L"<none>";
        std::vector<wchar_t> buf(length);
        EXPECT_EQ(profile.GetData(section, key, buf.data(), &length, index ? &again : nullptr), 1);
        return buf.data();
    }
    std::wstring notes(const wchar_t* section, const wchar_t* key, int index = 0) {
        int length = 0;
        if (!profile.GetNotes(section, key, nullptr, &length, &index))
            return L"<none>";
        std::vector<wchar_t> buf(length);
        EXPECT_EQ(profile.GetNotes(section, key, buf.data(), &length, &index), 1);
        return buf.data();
    }

    CSlProfile profile;
};

// Writes fail after the first few bytes, as a full disk does.
struct FullStream : IStream {
    ULONG room;
    explicit FullStream(ULONG room) : room(room) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT Read(void*, ULONG, ULONG* read) override {
        if (read)
            *read = 0;
        return S_FALSE;
    }
    HRESULT Write(const void*, ULONG cb, ULONG* written) override {
        const ULONG n = cb < room ? cb : room;
        room -= n;
        if (written)
            *written = n;
        return n == cb ? S_OK : STG_E_MEDIUMFULL;
    }
    HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return S_OK; }
};

TEST_F(Profile, EverythingFailsUntilLoaded) {
    MemoryStream out;
    int length = 0;
    EXPECT_EQ(profile.Save(out.s, nullptr), 0);
    EXPECT_EQ(profile.GetData(nullptr, L"a", nullptr, &length, nullptr), 0);
    EXPECT_EQ(profile.SetData(nullptr, L"a", L"1", 0), 0);
    EXPECT_EQ(profile.GetNotes(nullptr, nullptr, nullptr, &length, nullptr), 0);
    EXPECT_EQ(profile.SetNotes(nullptr, nullptr, L"x", 0), 0);
    EXPECT_EQ(profile.Remove(nullptr, nullptr, 0), 0);

    load("a=1\r\n");
    EXPECT_EQ(profile.Load(nullptr), 0) << "a null stream";
    EXPECT_EQ(profile.GetData(nullptr, L"a", nullptr, &length, nullptr), 0)
        << "a failed load leaves the profile empty";
}

TEST_F(Profile, EmptyStreamGivesAnEmptyUsableProfile) {
    load("");
    EXPECT_EQ(saved(), "");
    EXPECT_EQ(profile.SetData(nullptr, L"k", L"v", 0), 1);
    EXPECT_EQ(saved(), "k = v\r\n\r\n");
}

TEST_F(Profile, NotesEntriesAndSectionsLoadAndSaveAsRead) {
    const std::string text = ";first\n\n;second\na=1\n[S]\nb = 2";
    load(text);
    EXPECT_EQ(notes(nullptr, nullptr), L";first\r\n");
    EXPECT_EQ(value(nullptr, L"a"), L"1");
    EXPECT_EQ(notes(nullptr, L"a"), L";second\r\n");
    EXPECT_EQ(value(L"S", L"b"), L"2");
    EXPECT_EQ(notes(L"S", nullptr), L"");

    const std::string expected = ";first\r\n\r\n;second\r\na = 1\r\n\r\n[S]\r\nb = 2\r\n\r\n";
    EXPECT_EQ(saved(), expected);
    load(expected);
    EXPECT_EQ(saved(), expected) << "loading what was saved changes nothing";
    EXPECT_EQ(saved(L"s"), "[S]\r\nb = 2\r\n\r\n");
    MemoryStream out;
    EXPECT_EQ(profile.Save(out.s, L"missing"), 0);
}

TEST_F(Profile, TrailingNotesAndBlankLinesKeepTheirPlace) {
    const std::string text = "[S]\r\n;head\r\nk=v\r\n\r\n;one\r\n\r\n;two\r\n\r\n\r\n[T]\r\nx\r\n";
    load(text);
    EXPECT_EQ(notes(L"S", nullptr), L";head\r\n");
    EXPECT_EQ(notes(L"S", NotesTrailer), L";one\r\n\r\n;two\r\n");
    EXPECT_EQ(value(L"T", L"x"), L"");
    const std::string once = saved();
    EXPECT_EQ(once, "[S]\r\n;head\r\n\r\nk = v\r\n\r\n;one\r\n\r\n;two\r\n\r\n[T]\r\nx\r\n\r\n");
    load(once);
    EXPECT_EQ(saved(), once);
}

// What is saved reads back as the profile it came from, so a second save writes the same text: an
// entry that looks like a section header and has no value, and the notes after a blank line in a
// section without entries.
TEST_F(Profile, SavedTextReadsBackAsTheSameProfile) {
    struct Case {
        const char* text;
        const char* saved;
    } cases[] = {
        {"[S]\n[x]=\n;n\n[ y ] =  \n", "[S]\r\n[x] =\r\n;n\r\n[ y ] =\r\n\r\n"},
        {"[S]\n\n;t\n[T]\n;h\n\n;u\n", "[S]\r\n\r\n;t\r\n[T]\r\n;h\r\n\r\n;u\r\n"},
        {"\n;t\n[S]\n", "\r\n;t\r\n[S]\r\n\r\n"},
        {";h\n\n;t", ";h\r\n\r\n;t\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        load(c.text);
        const std::string once = saved();
        EXPECT_EQ(once, c.saved);
        load(once);
        EXPECT_EQ(saved(), once);
    }
    load("[S]\n[x]=\n");
    load(saved());
    EXPECT_EQ(value(L"S", L"[x]"), L"") << "still an entry";
    EXPECT_EQ(value(L"x", L"[x]"), L"<none>") << "not a section";
    load("[S]\n\n;t\n[T]\n");
    load(saved());
    EXPECT_EQ(notes(L"S", NotesTrailer), L";t\r\n");
    EXPECT_EQ(notes(L"S", nullptr), L"");
    load(";h\n\n;t\n");
    load(saved());
    EXPECT_EQ(notes(nullptr, nullptr), L";h\r\n");
    EXPECT_EQ(notes(nullptr, NotesTrailer), L";t\r\n");
}

TEST_F(Profile, LineForms) {
    load("  key  =  spaced value  \n=x\nnoequals\n[  Sec ]\n  [Inner]  \nk=\n");
    EXPECT_EQ(value(nullptr, L"key"), L"spaced value");
    EXPECT_EQ(value(nullptr, L"=x"), L"") << "a leading '=' makes the whole line the key";
    EXPECT_EQ(value(nullptr, L"noequals"), L"");
    EXPECT_EQ(value(L"  sec ", L"x"), L"<none>");
    EXPECT_EQ(value(L"inner", L"k"), L"");
    EXPECT_EQ(value(L"INNER", L"K"), L"") << "names and keys ignore case";
    EXPECT_EQ(value(L"Inner", L"missing"), L"<none>");
    EXPECT_EQ(value(L"Other", L"k"), L"<none>");
    int length = 0;
    EXPECT_EQ(profile.GetData(nullptr, nullptr, nullptr, &length, nullptr), 0);
    EXPECT_EQ(profile.GetData(nullptr, L"key", nullptr, nullptr, nullptr), 1);
}

TEST_F(Profile, OccurrencesOfARepeatedKey) {
    load(";n\nk=a\nother=o\nK=b\n;third\nk=c\n");
    int index = -1;
    EXPECT_EQ(value(nullptr, L"k", &index), L"a");
    EXPECT_EQ(index, 3);
    index = 2;
    EXPECT_EQ(value(nullptr, L"k", &index), L"c");
    index = 3;
    EXPECT_EQ(value(nullptr, L"k", &index), L"<none>");
    index = 1;
    EXPECT_EQ(value(nullptr, L"", &index), L"o") << "an empty key matches every entry";

    EXPECT_EQ(notes(nullptr, L"k", 2), L";third\r\n");
    index = -1;
    int length = 0;
    EXPECT_EQ(profile.GetNotes(nullptr, L"k", nullptr, &length, &index), 1);
    EXPECT_EQ(index, 4) << "a negative index counts the section's entries in GetNotes";
    EXPECT_EQ(length, 1) << "the comment above the first entry is the section's header note";
    EXPECT_EQ(profile.GetNotes(nullptr, L"k", nullptr, nullptr, nullptr), 0);
}

TEST_F(Profile, ValueLongerThanTheBufferIsNotWrittenPastIt) {
    load("k=abcdef\n;note line\nn=1\n");
    wchar_t buf[8];
    std::fill(std::begin(buf), std::end(buf), L'#');
    int length = 4;
    EXPECT_EQ(profile.GetData(nullptr, L"k", buf, &length, nullptr), 0);
    EXPECT_EQ(length, 7);
    EXPECT_EQ(buf[0], L'#');
    length = 7;
    EXPECT_EQ(profile.GetData(nullptr, L"k", buf, &length, nullptr), 1);
    EXPECT_EQ(std::wstring(buf), L"abcdef");
    EXPECT_EQ(buf[7], L'#');

    length = 5;
    EXPECT_EQ(profile.GetNotes(nullptr, L"n", buf, &length, nullptr), 0);
    EXPECT_EQ(length, 13);
}

TEST_F(Profile, SetDataReplacesAppendsAndCreatesSections) {
    load("k=1\nk=2\n");
    EXPECT_EQ(profile.SetData(nullptr, L"k", L"one", 0), 1);
    EXPECT_EQ(profile.SetData(nullptr, L" K ", L"  two  ", 1), 1);
    EXPECT_EQ(profile.SetData(nullptr, L"k", L"three", 2), 1) << "one past the last appends";
    EXPECT_EQ(profile.SetData(nullptr, L"k", L"x", 4), 0) << "fewer occurrences than skipped";
    EXPECT_EQ(profile.SetData(nullptr, nullptr, L"x", 0), 0);
    EXPECT_EQ(profile.SetData(L"New", L"a", L"b", 0), 1);
    EXPECT_EQ(saved(), "k = one\r\nk = two\r\nk = three\r\n\r\n[New]\r\na = b\r\n\r\n");
}

TEST_F(Profile, SetNotesNormalisesTheText) {
    load("[S]\nk=v\n");
    EXPECT_EQ(profile.SetNotes(L"S", nullptr, L"plain  \n;kept\r\n", 0), 1);
    EXPECT_EQ(notes(L"S", nullptr), L";plain\r\n;kept\r\n");
    EXPECT_EQ(profile.SetNotes(L"S", L"k", L"about k", 0), 1);
    EXPECT_EQ(profile.SetNotes(L"S", L"k", L"x", 1), 0) << "no second occurrence";
    EXPECT_EQ(profile.SetNotes(L"S", NotesTrailer, L"end", 0), 1);
    EXPECT_EQ(profile.SetNotes(L"T", nullptr, L"", 0), 1) << "a missing section is made";
    EXPECT_EQ(notes(L"T", nullptr), L"");
    EXPECT_EQ(saved(), "[S]\r\n;plain\r\n;kept\r\n\r\n;about k\r\nk = v\r\n\r\n;end\r\n\r\n"
                       "[T]\r\n\r\n");
}

TEST_F(Profile, RemoveEntriesAndSections) {
    load(";top\na=1\n[S]\nk=1\nk=2\nk=3\nj=0\n[T]\nt=1\n");
    EXPECT_EQ(profile.Remove(L"S", L"k", 1), 1);
    EXPECT_EQ(value(L"S", L"k", nullptr), L"1");
    int index = 1;
    EXPECT_EQ(value(L"S", L"k", &index), L"3");
    EXPECT_EQ(profile.Remove(L"S", L"k", 5), 0);
    EXPECT_EQ(profile.Remove(L"S", L"k", -1), 1);
    EXPECT_EQ(value(L"S", L"k"), L"<none>");
    EXPECT_EQ(value(L"S", L"j"), L"0");
    EXPECT_EQ(profile.Remove(L"s", nullptr, 0), 1);
    EXPECT_EQ(value(L"S", L"j"), L"<none>");
    EXPECT_EQ(profile.Remove(L"S", nullptr, 0), 0);

    // The top section is emptied and kept, and the profile goes on working.
    EXPECT_EQ(profile.Remove(nullptr, nullptr, 0), 1);
    EXPECT_EQ(value(nullptr, L"a"), L"<none>");
    EXPECT_EQ(saved(), "[T]\r\nt = 1\r\n\r\n");
    EXPECT_EQ(profile.SetData(nullptr, L"b", L"2", 0), 1);
    EXPECT_EQ(saved(), "b = 2\r\n\r\n[T]\r\nt = 1\r\n\r\n");
}

TEST_F(Profile, FailedWriteReturnsZero) {
    load("k=v\n[S]\nx=y\n");
    FullStream none(0), some(5);
    EXPECT_EQ(profile.Save(&none, nullptr), 0);
    EXPECT_EQ(profile.Save(&some, nullptr), 0);
    EXPECT_EQ(profile.Save(&some, L"S"), 0);
}

TEST_F(Profile, NonAsciiTextThroughTheCodePage) {
    const std::string utf8 = "[Men\xC3\xBC]\nk=caf\xC3\xA9 \xE2\x82\xAC\n";
    const char* before = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved_locale = before ? before : "C";
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    load(utf8);
    EXPECT_EQ(value(L"men\u00fc", L"k"), L"caf\u00e9 \u20ac");
    EXPECT_EQ(profile.SetData(L"Men\u00fc", L"\u00e4", L"\u00f6", 0), 1);
    EXPECT_EQ(saved(),
              "[Men\xC3\xBC]\r\nk = caf\xC3\xA9 \xE2\x82\xAC\r\n\xC3\xA4 = \xC3\xB6\r\n\r\n");

    // Bytes that are not text in the character set come back as they were.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    load("k=\xE9\xFF\n");
    EXPECT_EQ(value(nullptr, L"k"), L"\u00e9\u00ff");
    EXPECT_EQ(saved(), "k = \xE9\xFF\r\n\r\n");
    std::setlocale(LC_CTYPE, saved_locale.c_str());
}

// A profile of many sections loads in time that grows with its length: each new section is
// linked in after the one being read, not after a walk of the list. The time per section of 40000
// sections against that of 400: about one when the load is linear, about a hundred when each new
// section walks the list (a busy machine stretches both alike, which a fixed budget cannot allow
// for).
TEST_F(Profile, ManySectionsLoadQuicklyAndInOrder) {
    // Section i is named by its number in three base-36 digits; every hundredth holds a value.
    auto name = [](int i) {
        const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        return std::string{digits[i / 1296], digits[i / 36 % 36], digits[i % 36]};
    };
    auto profile_text = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text +=
                "[" + name(i) + "]\r\n" + (i % 100 == 99 ? "k = " + name(i) + "\r\n" : "") + "\r\n";
        return text;
    };
    // The least processor time of five loads, per section.
    auto thread_time = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    auto per_section = [&](const std::string& text, int count) {
        auto fastest = std::chrono::nanoseconds::max();
        for (int round = 0; round < 5; ++round) {
            MemoryStream in(text);
            CSlProfile fresh;
            const auto start = thread_time();
            EXPECT_EQ(fresh.Load(in.s), 1);
            fastest = std::min(fastest, thread_time() - start);
        }
        return double(fastest.count()) / count;
    };
    const int count = 40000;
    const std::string text = profile_text(count);
    const double growth = per_section(text, count) / per_section(profile_text(400), 400);
    EXPECT_LT(growth, 8.0) << "a walk of the list per section grows it some hundred times";
    load(text);
    EXPECT_EQ(value(L"02R", L"k"), L"02r") << "names are found whatever their case";
    EXPECT_EQ(value(L"uv3", L"k"), L"uv3");
    EXPECT_EQ(value(L"uv2", L"k"), L"<none>");
    EXPECT_EQ("uv3", name(count - 1));
    // Compared whole, without a line-by-line difference of a megabyte of text.
    EXPECT_TRUE(saved() == text) << "the sections keep the order of the file";
    EXPECT_EQ(profile.SetData(L"added", L"k", L"v", 0), 1);
    EXPECT_TRUE(saved() == text + "[added]\r\nk = v\r\n\r\n") << "a new section goes last";
}

TEST(ProfileFuzz, RandomBytesAndLongLinesLoadStably) {
    std::mt19937 rng(1234);
    const std::string alphabet = "ab=;[] \t\r\n\n\n\x80\xff";
    for (int round = 0; round < 400; ++round) {
        std::string input(rng() % 300, '\0');
        for (char& c : input)
            c = round % 2 ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng());
        ASSERT_TRUE(
            profile_fuzz::round_trip(reinterpret_cast<const uint8_t*>(input.data()), input.size()))
            << "round " << round << ": " << ::testing::PrintToString(input);
    }
    // Inputs a fuzzer found, where a second load and save changed the text.
    const std::string found[] = {
        std::string("2\x00\n;\x00\n;4\n]\n;0 ", 14) + std::string(109, 'Y') +
            std::string("ol\n[ pe\xff\n\n; dd\n\x01\x00X\x00P\x9b;1\n[ pe]\n\n;\xc1\x00\x00 \n"
                        "[>\x01\x00]= \n]\n;\n]\n2\x00\n;\x00\n;4\n]\n;0 \n]\n;\n]\n;2;2",
                        76),
        std::string(
            "!]A\xbf\xf5\xf5\xc4\xd5\x00\x00\x00\x00\x00\x00\x00o\xff\xff\xff \x93\xfa\n"
            "[Paa]\n\n;;\n\n;a2\\to\xff\xff\xff \x93\xfa\n[P]=\n [\xee]=a\x9c\n [\xee]=   ;\n\n"
            "; ;\n\n;FF",
            79),
    };
    for (const std::string& input : found)
        EXPECT_TRUE(
            profile_fuzz::round_trip(reinterpret_cast<const uint8_t*>(input.data()), input.size()))
            << ::testing::PrintToString(input);
    // Lines far longer than the reader's first buffer.
    const std::string long_value(20000, 'v');
    const std::string text = ";" + std::string(5000, 'c') + "\nkey=" + long_value + "\n[" +
                             std::string(3000, 's') + "]\n" + std::string(7000, 'k');
    ASSERT_TRUE(
        profile_fuzz::round_trip(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    EXPECT_NE(profile_fuzz::save_of(text).find("key = " + long_value + "\r\n"), std::string::npos);
}

} // namespace
