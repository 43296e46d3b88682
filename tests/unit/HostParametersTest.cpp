#include "app/HostParameters.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace
{
// The field's exact bytes, so that a stray zero or a cut shows.
std::string Bytes(const CString& text)
{
    return std::string(static_cast<const char*>(text), static_cast<std::size_t>(text.GetLength()));
}

std::string Run(int length, char c = 'x')
{
    return std::string(static_cast<std::size_t>(length), c);
}

struct ParseCase
{
    std::string name;
    std::string line;
    bool valid;
    std::string param1;
    std::string param2;
    std::string param3;
    std::string param4;
};

void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostParametersParseTest : public testing::TestWithParam<ParseCase>
{
};

TEST_P(HostParametersParseTest, SplitsTheLineIntoTheFourFields)
{
    const ParseCase& c = GetParam();
    CHostParameters params;
    params.SetCommandLine(CString(c.line.data(), static_cast<int>(c.line.size())));

    EXPECT_EQ(params.Parse(), c.valid);

    EXPECT_EQ(Bytes(params.m_param1), c.param1);
    EXPECT_EQ(Bytes(params.m_param2), c.param2);
    EXPECT_EQ(Bytes(params.m_param3), c.param3);
    EXPECT_EQ(Bytes(params.m_param4), c.param4);
}

const std::vector<ParseCase> kLines = {
    {"four_quoted", R"("a" "b" "c" "d")", true, "a", "b", "c", "d"},
    {"four_unquoted_without_trailing_blank", "a b c d", false, "a", "b", "c", ""},
    {"four_unquoted_with_trailing_blank", "a b c d ", true, "a", "b", "c", "d"},
    {"leading_and_repeated_blanks", "   a   b  c    d  ", true, "a", "b", "c", "d"},
    {"tab_inside_value", "a\tb c\t d \te ", true, "a\tb", "c\t", "d", "\te"},
    {"tab_at_the_start_is_not_trimmed", "\ta b c d ", true, "\ta", "b", "c", "d"},
    {"quoted_third_parameter_empty", R"("a" "b" "" "d")", true, "a", "b", "", "d"},
    {"all_four_quoted_empty", R"("" "" "" "")", true, "", "", "", ""},
    {"blanks_inside_quotes_stay", R"("a" "b" "  c  " "d")", true, "a", "b", "  c  ", "d"},
    {"letters_before_quote_join", R"(a x"y z" c d )", true, "a", "xy z", "c", "d"},
    {"letters_after_quote_begin_next_token", R"("a"b c d )", true, "a", "b", "c", "d"},
    {"quotes_back_to_back", R"("a""b""c""d")", true, "a", "b", "c", "d"},
    {"letters_then_empty_quotes", R"(a"" b"" c"" d"")", true, "a", "b", "c", "d"},
    {"three_tokens", R"("a" "b" "c")", false, "a", "b", "c", ""},
    {"five_unquoted", "a b c d e ", false, "a", "b", "c", "d"},
    {"five_quoted", R"("a" "b" "c" "d" "e")", false, "a", "b", "c", "d"},
    {"empty_line", "", false, "", "", "", ""},
    {"blanks_only", "     ", false, "", "", "", ""},
    {"rebuilt_line_with_path_with_blanks", R"("a" "b" "/x/take one.wav" "d")", true, "a", "b",
     "/x/take one.wav", "d"},
    {"rebuilt_line_with_empty_arguments", R"("" "b" "" "")", true, "", "b", "", ""},
    // The argument `b "c"` rebuilt in quotes: the tokeniser has no escape.
    {"rebuilt_argument_holding_quotes_is_split", R"("a" "b "c"" "d")", true, "a", "b ", "c", "d"},

    {"unquoted_token_of_999_fits", Run(999) + " b c d ", true, Run(999), "b", "c", "d"},
    {"unquoted_token_of_1000_is_too_long", Run(1000) + " b c d ", false, "", "b", "c", "d"},
    {"quoted_third_of_999_fits", R"("a" "b" ")" + Run(999) + R"(" "d")", true, "a", "b", Run(999),
     "d"},
    {"quoted_third_of_1000_is_too_long", R"("a" "b" ")" + Run(1000) + R"(" "d")", false, "a", "b",
     "", "d"},
    {"quoted_third_far_too_long", R"("a" "b" ")" + Run(5000) + R"(" "d")", false, "a", "b", "",
     "d"},
    {"joined_letters_and_quote_of_999_fit", R"("a" "b" y")" + Run(998) + R"(" "d")", true, "a", "b",
     "y" + Run(998), "d"},
    {"joined_letters_push_quote_to_1000", R"("a" "b" yy")" + Run(998) + R"(" "d")", false, "a", "b",
     "", "d"},
    {"too_long_fifth_token", "a b c d " + Run(1000) + " ", false, "a", "b", "c", "d"},
    {"too_long_unfinished_rest_is_dropped", "a b c d " + Run(1000), true, "a", "b", "c", "d"},

    {"unclosed_quote_third", R"("a" "b" "/x/take)", false, "a", "b", "", ""},
    {"unclosed_quote_after_four", R"("a" "b" "c" "d" "e)", true, "a", "b", "c", "d"},
    {"unclosed_quote_after_joined_letters", R"("a" "b" c"d)", false, "a", "b", "", ""},
    {"unclosed_quote_alone", R"(")", false, "", "", "", ""},
    {"unclosed_quote_far_too_long", R"("a" "b" "c" "d" ")" + Run(5000), true, "a", "b", "c", "d"},
};

INSTANTIATE_TEST_SUITE_P(CommandLines, HostParametersParseTest, testing::ValuesIn(kLines),
                         [](const auto& info) { return info.param.name; });

TEST(HostParameters, ParseTrimsLeadingBlanksOfTheCommandLineOnly)
{
    CHostParameters params;
    params.SetCommandLine("   \t a b c d ");

    params.Parse();

    EXPECT_EQ(Bytes(params.m_commandLine), "\t a b c d ");
}
} // namespace
