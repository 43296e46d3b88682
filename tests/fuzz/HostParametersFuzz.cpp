// Any bytes as a command line: the tokeniser must agree with a plain model of its rules
// written over std::string, which holds every token whole however long it is.
#include "app/HostParameters.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace
{
std::string Bytes(const CString& text)
{
    return std::string(static_cast<const char*>(text), static_cast<std::size_t>(text.GetLength()));
}

// The completed tokens in order; an unfinished rest at the end, quoted or not, is none.
std::vector<std::string> ModelTokens(const std::string& line)
{
    std::vector<std::string> tokens;
    std::string gathered;
    std::size_t pos = line.find_first_not_of(' ');
    while (pos < line.size())
    {
        if (line[pos] == '"')
        {
            const std::size_t close = line.find('"', pos + 1);
            if (close == std::string::npos)
                break;
            tokens.push_back(gathered + line.substr(pos + 1, close - pos - 1));
            gathered.clear();
            pos = close + 1;
            continue;
        }
        if (line[pos] != ' ')
            gathered += line[pos];
        else if (!gathered.empty())
            tokens.push_back(std::exchange(gathered, std::string()));
        ++pos;
    }
    return tokens;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    const std::string line(reinterpret_cast<const char*>(data), size);
    CHostParameters params;
    params.SetCommandLine(CString(line.data(), static_cast<int>(line.size())));

    const bool valid = params.Parse();

    const std::vector<std::string> tokens = ModelTokens(line);
    Check(valid == (tokens.size() == 4), "result differs from the model");

    const CString* const fields[] = {&params.m_param1, &params.m_param2, &params.m_param3,
                                     &params.m_param4};
    for (std::size_t n = 0; n < 4; ++n)
    {
        const std::string field = Bytes(*fields[n]);
        Check(field.find('"') == std::string::npos, "field holds a quote");
        Check(field.find('\0') == std::string::npos, "field holds a zero byte");

        // Whole, however long: up to its first zero byte and never cut anywhere else.
        const std::string expected =
            n < tokens.size() ? tokens[n].substr(0, tokens[n].find('\0')) : std::string();
        Check(field == expected, "field differs from the model");
    }

    const std::size_t firstKept = line.find_first_not_of(' ');
    Check(Bytes(params.m_commandLine) ==
              (firstKept == std::string::npos ? std::string() : line.substr(firstKept)),
          "command line not trimmed of its leading blanks only");
    return 0;
}
