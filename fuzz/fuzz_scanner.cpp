// The token scanner over arbitrary text. The first byte chooses the space
// option and whether each token is pushed back and read again. The tokens,
// read while MoreTokensExist, are non-empty, are runs of letters and digits or
// single characters, and joined give back the text (without its white space
// under IgnoreSpaces); then ReadToken gives empty strings.
#include <cctype>
#include <string>

#include "fuzz_support.h"
#include "scanadt.h"

namespace {

bool is_space(char ch) { return std::isspace(static_cast<unsigned char>(ch)) != 0; }
bool is_alnum(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) != 0; }

bool well_formed(const std::string &token) {
    if (token.size() == 1) return true;
    for (char ch : token) {
        if (!is_alnum(ch)) return false;
    }
    return !token.empty();
}

std::string expected_join(const std::string &text, bool ignore_spaces) {
    if (!ignore_spaces) return text;
    std::string kept;
    for (char ch : text) {
        if (!is_space(ch)) kept.push_back(ch);
    }
    return kept;
}

string next_token(scannerADT scanner, bool push_back) {
    string token = ReadToken(scanner);
    if (!push_back) return token;
    SaveToken(scanner, token);
    zorvel_fuzz::require(MoreTokensExist(scanner) == (token[0] != '\0'),
                         "a saved token counts unless empty");
    string again = ReadToken(scanner);
    zorvel_fuzz::require(again == token, "the saved token itself comes back");
    return again;
}

void scan(const std::string &text, bool ignore_spaces, bool push_back) {
    scannerADT scanner = NewScanner();
    SetScannerSpaceOption(scanner, ignore_spaces ? IgnoreSpaces : PreserveSpaces);
    SetScannerString(scanner, const_cast<string>(text.c_str()));
    std::string joined;
    std::size_t tokens = 0;
    while (MoreTokensExist(scanner)) {
        zorvel_fuzz::require(++tokens <= text.size(), "at most one token per character");
        string token = next_token(scanner, push_back);
        zorvel_fuzz::require(well_formed(token), "a run of letters and digits or one character");
        joined += token;
        FreeBlock(token);
    }
    zorvel_fuzz::require(joined == expected_join(text, ignore_spaces), "the tokens cover the text");
    for (int i = 0; i < 2; ++i) {
        string token = ReadToken(scanner);
        zorvel_fuzz::require(token[0] == '\0', "empty tokens after the last");
        FreeBlock(token);
    }
    FreeScanner(scanner);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    const bool ignore_spaces = (data[0] & 1) != 0;
    const bool push_back = (data[0] & 2) != 0;
    const std::string text = zorvel_fuzz::text_of(data + 1, size - 1);
    const auto outcome = zorvel_fuzz::run_guarded([&] { scan(text, ignore_spaces, push_back); });
    zorvel_fuzz::require(!outcome.ended_process, "the scanner never ends the process here");
    zorvel_fuzz::require(outcome.blocks_left == 0, "every token released, nothing leaked");
    return 0;
}
