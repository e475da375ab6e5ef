#include "platform/text_helpers.h"

namespace korvel::platform {

std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string file_name_of(std::string_view path, std::string_view separators)
{
    auto const pos = path.find_last_of(separators);
    if (pos == std::string_view::npos)
        return std::string(path);
    return std::string(path.substr(pos + 1));
}

} // namespace korvel::platform
