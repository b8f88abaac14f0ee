#include "slotdisk/web/page_message.hpp"

#include <gtest/gtest.h>

namespace slotdisk::web {
namespace {

TEST(PageMessage, ReadsEachKind) {
    std::string error;
    auto key = parse_page_message(R"({"type":"key","scan":28,"ascii":13})", error);
    ASSERT_TRUE(key) << error;
    EXPECT_EQ(key->type, PageMessage::Type::key);
    EXPECT_EQ(key->scan, 0x1C);
    EXPECT_EQ(key->ascii, 0x0D);

    auto insert = parse_page_message(R"( { "type" : "insert", "drive": 1, "index": 12 } )", error);
    ASSERT_TRUE(insert) << error;
    EXPECT_EQ(insert->drive, 1);
    EXPECT_EQ(insert->index, 12u);

    auto protect = parse_page_message(R"({"type":"protect","drive":0,"on":true})", error);
    ASSERT_TRUE(protect) << error;
    EXPECT_TRUE(protect->on);

    for (const char* simple : {R"({"type":"reset"})", R"({"type":"power_off"})", R"({"type":"break"})",
                               R"({"type":"list"})", R"({"type":"eject","drive":3})"})
        EXPECT_TRUE(parse_page_message(simple, error)) << simple << ": " << error;
}

// Each of these closes the page's connection: the server acts on nothing
// it did not expect in full.
TEST(PageMessage, RefusesWhatIsNotOneOfItsKinds) {
    const char* refused[] = {
        "",
        "not json",
        "[1,2]",
        R"({"type":"key","scan":28})",                           // a field missing
        R"({"type":"key","scan":28,"ascii":13,"extra":1})",      // a field too many
        R"({"type":"key","scan":256,"ascii":13})",               // out of range
        R"({"type":"key","scan":-1,"ascii":13})",
        R"({"type":"key","scan":"28","ascii":13})",              // a string for a number
        R"({"type":"key","scan":1.5,"ascii":13})",
        R"({"type":"key","scan":28,"ascii":13,"scan":1})",       // a field twice
        R"({"type":"format","drive":0})",                        // an unknown kind
        R"({"type":"insert","drive":4,"index":0})",
        R"({"type":"insert","drive":0,"image":"a.img"})",       // by its place in the list, not a name
        R"({"type":"insert","drive":0,"index":"0"})",
        R"({"type":"insert","drive":0,"index":1000000})",
        R"({"type":"list","name":"\ud800"})",                 // half a surrogate pair
        R"({"type":"protect","drive":0,"on":1})",
        R"({"type":"reset"} x)",                                 // text after the object
        R"({"type":"reset")",                                    // cut short
        R"({"type":"reset",})",
        "{\"type\":\"re\nset\"}",                                // a raw control character
    };
    for (const char* text : refused) {
        std::string error;
        EXPECT_FALSE(parse_page_message(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    std::string error;
    const std::string long_name = R"({"type":"eject","drive":0,"x":")" + std::string(300, 'a') + "\"}";
    EXPECT_FALSE(parse_page_message(long_name, error));
    EXPECT_FALSE(parse_page_message(std::string(600, ' ') + R"({"type":"reset"})", error));
}

TEST(PageMessage, JsonStringEscapes) {
    EXPECT_EQ(json_string("a\"b\\c\n\x01"), R"("a\"b\\c\u000a\u0001")");
    EXPECT_EQ(json_string("dos.img"), "\"dos.img\"");
}

}  // namespace
}  // namespace slotdisk::web
