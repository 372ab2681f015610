#include "xml_text.h"

#include <gtest/gtest.h>

namespace {

TEST(XmlTextTest, BooleansAcceptWordsInAnyCaseAndNumbers) {
    const std::pair<const char*, BOOL> cases[] = {
        {"true", TRUE},   {"TRUE", TRUE}, {" True ", TRUE}, {"false", FALSE},
        {"FALSE", FALSE}, {"1", TRUE},    {"-1", TRUE},     {"2.5", TRUE},
        {"0", FALSE},     {"0.0", FALSE}, {"-0", FALSE},    {"", FALSE},
        {"yes", FALSE},   {"nan", FALSE}, {"inf", FALSE},   {"1x", FALSE},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(value, xml_text::to_bool(text));
    }
    EXPECT_EQ(TRUE, xml_text::to_bool(xml_text::from_bool(TRUE)));
    EXPECT_EQ(FALSE, xml_text::to_bool(xml_text::from_bool(FALSE)));
}

TEST(XmlTextTest, NumbersAreDecimalWithinTheirRange) {
    EXPECT_EQ(7, xml_text::to_int("07"));
    EXPECT_EQ(-5, xml_text::to_int(" -5 "));
    EXPECT_EQ(-1, xml_text::to_int("x"));
    EXPECT_EQ(-1, xml_text::to_int(""));
    EXPECT_EQ(-1, xml_text::to_int("2147483648"));
    EXPECT_EQ(2147483647, xml_text::to_int("+2147483647"));
    EXPECT_EQ(4294967295u, xml_text::to_unsigned("4294967295"));
    EXPECT_EQ(4294967295u, xml_text::to_unsigned("-1"));
    EXPECT_EQ(4294967295u, xml_text::to_unsigned("4294967296"));
    EXPECT_EQ(12u, xml_text::to_unsigned("12"));
}

TEST(XmlTextTest, OnlyXmlCharactersInUtf8AreStorable) {
    EXPECT_TRUE(xml_text::storable("수학 é 😀 \t\r\n<&>"));
    for (const char* bad : {"\x01", "\xC3", "\xC3(", "\xED\xA0\x80", "\xEF\xBF\xBE", "\xC0\xAF",
                            "\xF4\x90\x80\x80"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(xml_text::storable(bad));
    }
    EXPECT_FALSE(xml_text::storable(std::string("a\0b", 3)));
}

} // namespace
