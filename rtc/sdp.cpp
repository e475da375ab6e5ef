#include "rtc/sdp.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>

namespace rtc::sdp {

std::vector<Section> sections(std::string const& text)
{
    std::vector<Section> out;
    std::istringstream in(text);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        if (first) {
            if (line.rfind("v=", 0) != 0)
                return {};
            first = false;
            continue;
        }
        if (line.rfind("m=", 0) == 0) {
            Section s;
            auto const space = line.find(' ');
            s.media = line.substr(2, space == std::string::npos ? std::string::npos : space - 2);
            std::istringstream fields(line.substr(2));
            std::string media, port, proto, format;
            fields >> media >> port >> proto;
            s.rejected = port == "0";
            while (fields >> format) {
                char* end = nullptr;
                long const pt = std::strtol(format.c_str(), &end, 10);
                if (end && *end == '\0' && pt >= 0 && pt <= 127)
                    s.formats.push_back(static_cast<int>(pt));
            }
            out.push_back(s);
        } else if (!out.empty() && line.rfind("a=mid:", 0) == 0) {
            out.back().mid = line.substr(6);
        } else if (!out.empty() && line.rfind("a=max-message-size:", 0) == 0) {
            char* end = nullptr;
            std::string const value = line.substr(19);
            long long const n = std::strtoll(value.c_str(), &end, 10);
            if (end && *end == '\0' && !value.empty() && n >= 0)
                out.back().maxMessageSize = n;
        }
    }
    return out;
}

std::string candidateLine(std::string const& text)
{
    std::string line = text;
    if (line.size() > 1 && line.rfind("a=", 0) == 0)
        line = line.substr(2);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return line;
}

std::string h264ProfileCaps(std::string const& formatParameters)
{
    auto const key = formatParameters.find("profile-level-id=");
    if (key == std::string::npos)
        return {};
    std::string const hex = formatParameters.substr(key + 17, 6);
    if (hex.size() != 6)
        return {};
    char* end = nullptr;
    unsigned long const value = std::strtoul(hex.c_str(), &end, 16);
    if (!end || *end != '\0')
        return {};
    unsigned const profileIdc = (value >> 16) & 0xff;
    unsigned const constraints = (value >> 8) & 0xff;
    unsigned const levelIdc = value & 0xff;
    std::string profile;
    switch (profileIdc) {
    case 0x42: profile = (constraints & 0x40) ? "constrained-baseline" : "baseline"; break;
    case 0x4d: profile = "main"; break;
    case 0x58: profile = "extended"; break;
    case 0x64: profile = (constraints & 0x0c) == 0x0c ? "constrained-high" : "high"; break;
    default: return {};
    }
    std::string level;
    if (levelIdc == 11 && (constraints & 0x10) && profileIdc == 0x42)
        level = "1b";
    else if (levelIdc % 10 == 0)
        level = std::to_string(levelIdc / 10);
    else
        level = std::to_string(levelIdc / 10) + "." + std::to_string(levelIdc % 10);
    return "profile=(string)" + profile + ",level=(string)" + level;
}

std::string withCandidates(std::string const& text, std::vector<IndexedCandidate> const& candidates, bool complete)
{
    std::string out;
    out.reserve(text.size() + candidates.size() * 100);
    long section = -1;
    auto closeSection = [&] {
        if (section < 0)
            return;
        for (auto const& c : candidates)
            if (c.section == static_cast<std::size_t>(section))
                out += "a=" + c.line + "\r\n";
        if (complete)
            out += "a=end-of-candidates\r\n";
    };
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string_view const line(text.data() + at, end - at);
        if (line.rfind("m=", 0) == 0) {
            closeSection();
            ++section;
        }
        out.append(line);
        if (line.back() != '\n')
            out += "\r\n";
        at = end;
    }
    closeSection();
    return out;
}

} // namespace rtc::sdp
