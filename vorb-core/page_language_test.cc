/*
 * Tests the tag form check, right-to-left detection, the choice of a page's direction and the
 * English check, each over a list of accepted inputs and a list of refused ones.
 */
#include "vorb-core/page_language.h"

#include <gtest/gtest.h>

namespace vorb::core {
namespace {

TEST(PageLanguage, TellsLanguageTagsFromOtherText) {
  // "x-klingon" passes as the private-use form with a one-letter first subtag, and "de-CH-1996"
  // shows that digits are allowed after the first subtag.
  for (std::string_view tag : {"ja", "ar", "zh-Hant-TW", "en-US", "ckb", "az-Arab", "x-klingon",
                               "de-CH-1996", "sgn-BE-FR"}) {
    EXPECT_TRUE(is_language_tag(tag)) << tag;
  }
  // "e" and "1a" fail the first-subtag rule, "abcdefghi" and "ar-abcdefghi" the 8-character subtag
  // limit, and the last entry fails because its bytes are not ASCII.
  for (std::string_view tag : {"", "e", "1a", "ar-", "-ar", "ar--EG", "ar_EG", "ar EG", "ar\"EG",
                               "abcdefghi", "ar-abcdefghi", "\xd8\xb9\xd8\xb1"}) {
    EXPECT_FALSE(is_language_tag(tag)) << tag;
  }
  // 65 characters is one past the 64-character limit.
  EXPECT_FALSE(is_language_tag(std::string(65, 'a')));
}

TEST(PageLanguage, RightToLeftLanguagesByTheirScript) {
  for (std::string_view tag : {"ar", "ar-EG", "he", "fa", "ur", "ps", "yi", "dv", "ckb", "sd", "ug",
                               "az-Arab", "pa-Arab", "AR"}) {
    EXPECT_TRUE(is_right_to_left_language(tag)) << tag;
  }
  for (std::string_view tag : {"en", "ja", "zh-Hans", "ko", "th", "hi", "ru", "fr", "de", "az",
                               "pa", "sd-Deva", "ar_EG", "x-klingon", ""}) {
    EXPECT_FALSE(is_right_to_left_language(tag)) << tag;
  }
}

TEST(PageLanguage, AuthorDirectionWinsOverTheLanguage) {
  struct Case {
    std::optional<std::string> lang, dir, expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"ar", std::nullopt, "rtl"},
           {"he-IL", std::nullopt, "rtl"},
           {"ja", std::nullopt, std::nullopt},
           {std::nullopt, std::nullopt, std::nullopt},
           {"ar", "ltr", "ltr"},
           {"en", "rtl", "rtl"},
           {std::nullopt, "auto", "auto"},
           {"ar", "sideways", "rtl"},  // an unknown direction is no direction
       }) {
    PageInfo page;
    page.lang = c.lang;
    page.dir = c.dir;
    // An absent lang or dir prints as "-" in the failure message.
    EXPECT_EQ(page_direction(page), c.expected) << c.lang.value_or("-") << c.dir.value_or("-");
  }
}

TEST(PageLanguage, EnglishIsTheSitesOwnLanguage) {
  for (const char* tag : {"en", "EN-gb", "en-US"}) EXPECT_TRUE(is_english_language(tag)) << tag;
  for (const char* tag : {"ar", "ja", "eng", "enx", ""})
    EXPECT_FALSE(is_english_language(tag)) << tag;
}

}  // namespace
}  // namespace vorb::core
