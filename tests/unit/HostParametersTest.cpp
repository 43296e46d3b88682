/*
 * Feeds whole command lines to CHostParameters and checks how Parse splits them into four fields.
 * Each table row goes through SetCommandLine, then Parse, and then the fields are compared byte
 * for byte, also where Parse reports failure, since the tokens found up to then stay in place. A
 * separate test looks at what Parse leaves of the command line itself.
 */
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

// The table gives each place its own letter where four long tokens meet, so that a mix-up between
// fields shows.
std::string Run(int length, char c = 'x')
{
    return std::string(static_cast<std::size_t>(length), c);
}

struct ParseCase
{
    std::string name;
    std::string line;
    // What Parse must return: true when exactly four tokens were completed. A fifth completed
    // token makes it false, though the first four stay in their fields.
    bool valid;
    std::string param1;
    std::string param2;
    std::string param3;
    std::string param4;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of ParseCase. It
// keeps failure messages to the row's name instead of a dump of the object.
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
    // The explicit size carries a zero byte into Parse. Without it the line of
    // "zero_byte_ends_a_long_field" would end inside the open quote of the third token, and Parse
    // would return false instead of cutting that field to 3000 letters.
    params.SetCommandLine(CString(c.line.data(), static_cast<int>(c.line.size())));

    // A failed expectation here doesn't stop the test, so the fields are still compared and show
    // where the split went wrong.
    EXPECT_EQ(params.Parse(), c.valid);

    EXPECT_EQ(Bytes(params.m_param1), c.param1);
    EXPECT_EQ(Bytes(params.m_param2), c.param2);
    EXPECT_EQ(Bytes(params.m_param3), c.param3);
    EXPECT_EQ(Bytes(params.m_param4), c.param4);
}

// An unquoted token is complete at the blank after it, so "a b c d" yields three and fails, while
// "a b c d " yields four. A closing quote also completes a token, and letters before an opening
// quote join it: x"y z" is "xy z". Only spaces separate; a tab is part of a value. An unfinished
// rest is dropped, which is harmless after four tokens but leaves a field empty before that. So "b
// "c"" splits into "b " and, from c"", "c".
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

    // Tokens of any length are kept whole: Linux paths reach 4095 bytes.
    {"unquoted_token_of_1000_kept_whole", Run(1000) + " b c d ", true, Run(1000), "b", "c", "d"},
    {"quoted_third_of_1000_kept_whole", R"("a" "b" ")" + Run(1000) + R"(" "d")", true, "a", "b",
     Run(1000), "d"},
    {"first_of_5000", R"(")" + Run(5000) + R"(" "b" "c" "d")", true, Run(5000), "b", "c", "d"},
    {"second_of_5000", R"("a" ")" + Run(5000) + R"(" "c" "d")", true, "a", Run(5000), "c", "d"},
    {"third_of_5000", R"("a" "b" ")" + Run(5000) + R"(" "d")", true, "a", "b", Run(5000), "d"},
    {"fourth_of_5000", R"("a" "b" "c" ")" + Run(5000) + R"(")", true, "a", "b", "c", Run(5000)},
    {"unquoted_of_5000_in_each_place",
     Run(5000, 'p') + " " + Run(5000, 'q') + " " + Run(5000, 'r') + " " + Run(5000, 's') + " ",
     true, Run(5000, 'p'), Run(5000, 'q'), Run(5000, 'r'), Run(5000, 's')},
    {"long_quoted_third_with_blanks", R"("a" "b" ")" + Run(2500) + " / " + Run(2500) + R"(" "d")",
     true, "a", "b", Run(2500) + " / " + Run(2500), "d"},
    {"joined_letters_and_quote_of_5000", R"("a" "b" yy")" + Run(4998) + R"(" "d")", true, "a", "b",
     "yy" + Run(4998), "d"},
    {"zero_byte_ends_a_long_field",
     R"("a" "b" ")" + Run(3000) + std::string(1, '\0') + Run(3000) + R"(" "d")", true, "a", "b",
     Run(3000), "d"},
    {"long_fifth_token", "a b c d " + Run(5000) + " ", false, "a", "b", "c", "d"},
    {"long_unfinished_rest_is_dropped", "a b c d " + Run(5000), true, "a", "b", "c", "d"},

    {"unclosed_quote_third", R"("a" "b" "/x/take)", false, "a", "b", "", ""},
    {"unclosed_quote_after_four", R"("a" "b" "c" "d" "e)", true, "a", "b", "c", "d"},
    {"unclosed_quote_after_joined_letters", R"("a" "b" c"d)", false, "a", "b", "", ""},
    {"unclosed_quote_alone", R"(")", false, "", "", "", ""},
    {"unclosed_quote_with_a_long_rest", R"("a" "b" "c" "d" ")" + Run(5000), true, "a", "b", "c",
     "d"},
};

INSTANTIATE_TEST_SUITE_P(CommandLines, HostParametersParseTest, testing::ValuesIn(kLines),
                         [](const auto& info) { return info.param.name; });

// Three spaces go and trimming stops at the tab; the space at the end stays, as it completes the
// last token.
TEST(HostParameters, ParseTrimsLeadingBlanksOfTheCommandLineOnly)
{
    CHostParameters params;
    params.SetCommandLine("   \t a b c d ");

    // The result is left unchecked: by the table's rules the tab is a token of its own here, which
    // makes five.
    params.Parse();

    EXPECT_EQ(Bytes(params.m_commandLine), "\t a b c d ");
}
} // namespace
