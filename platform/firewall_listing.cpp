#include "firewall_listing.h"

#include "platform/text_helpers.h"

#include <climits>

namespace korvel::platform {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::vector<std::string> split_lines(std::string const& text)
{
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (;;) {
        auto const end = text.find('\n', begin);
        if (end == std::string::npos) {
            lines.push_back(text.substr(begin));
            break;
        }
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

// A whole decimal number with an optional sign; false for anything else.
bool read_int(std::string const& text, int* out)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size())
        return false;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX)
            return false;
    }
    *out = static_cast<int>(negative ? -value : value);
    return true;
}

bool equals_ignoring_case(std::string const& a, char const* b) { return ascii_lower(a) == ascii_lower(b); }

} // namespace

std::string trim_blanks(std::string const& text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && is_blank(text[begin]))
        ++begin;
    while (end > begin && is_blank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::vector<FirewallRule> parse_netsh_rules(std::string const& text)
{
    std::vector<FirewallRule> rules;
    for (auto const& raw : split_lines(text)) {
        std::string const line = trim_blanks(raw);
        // key: a letter, then letters and spaces, up to the first colon
        if (line.empty() || !is_letter(line[0]))
            continue;
        std::size_t colon = 1;
        while (colon < line.size() && (is_letter(line[colon]) || line[colon] == ' '))
            ++colon;
        if (colon >= line.size() || line[colon] != ':')
            continue;
        std::string const key = ascii_lower(trim_blanks(line.substr(0, colon)));
        std::string const value = trim_blanks(line.substr(colon + 1));
        if (key == "rule name") {
            FirewallRule rule;
            rule.name = value;
            rules.push_back(std::move(rule));
            continue;
        }
        if (rules.empty())
            continue;
        FirewallRule& rule = rules.back();
        if (key == "enabled")
            rule.enabled = value;
        else if (key == "direction")
            rule.direction = value;
        else if (key == "profiles")
            rule.profiles = value;
        else if (key == "protocol")
            rule.protocol = value;
        else if (key == "localport")
            rule.localport = value;
        else if (key == "program")
            rule.program = value;
        else if (key == "action")
            rule.action = value;
    }
    return rules;
}

bool port_covered(std::string const& local_ports, int port)
{
    if (equals_ignoring_case(trim_blanks(local_ports), "any"))
        return true;
    std::size_t begin = 0;
    while (begin <= local_ports.size()) {
        auto end = local_ports.find(',', begin);
        if (end == std::string::npos)
            end = local_ports.size();
        std::string const part = trim_blanks(local_ports.substr(begin, end - begin));
        begin = end + 1;
        if (part.empty())
            continue;
        auto const dash = part.find('-');
        std::string const low_text = trim_blanks(part.substr(0, dash));
        std::string high_text = low_text;
        if (dash != std::string::npos) {
            auto const next = part.find('-', dash + 1);
            high_text = trim_blanks(part.substr(dash + 1, next == std::string::npos ? std::string::npos : next - dash - 1));
        }
        int low = 0, high = 0;
        if (read_int(low_text, &low) && read_int(high_text, &high) && low <= port && port <= high)
            return true;
    }
    return false;
}

bool parse_profile_state(std::string const& text, bool* on)
{
    for (auto const& raw : split_lines(text)) {
        std::string const line = trim_blanks(raw);
        if (line.size() < 6 || ascii_lower(line.substr(0, 5)) != "state" || !is_blank(line[5]))
            continue;
        std::string const word = ascii_lower(trim_blanks(line.substr(5)));
        if (word == "on" || word == "off") {
            if (on)
                *on = word == "on";
            return true;
        }
    }
    return false;
}

} // namespace korvel::platform
