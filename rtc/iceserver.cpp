// ICE server URLs: "stun:host[:port]", "turn:host[:port][?transport=udp|tcp]"
// and "turns:host[:port][?transport=tcp]".
#include "rtc/rtc.h"

#include <cctype>

namespace rtc {

namespace {

bool fail(std::string* error, std::string const& text)
{
    if (error)
        *error = text;
    return false;
}

bool validHost(std::string const& host)
{
    if (host.empty())
        return false;
    for (char c : host) {
        unsigned char const u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) || c == '.' || c == '-' || c == '_' || c == ':'))
            return false;
    }
    return true;
}

} // namespace

std::optional<IceServer> IceServer::parse(std::string const& url, std::string const& username,
                                          std::string const& password, std::string* error)
{
    IceServer server;
    std::string rest;
    if (url.rfind("stun:", 0) == 0) {
        rest = url.substr(5);
    } else if (url.rfind("turn:", 0) == 0) {
        server.type = Type::Turn;
        rest = url.substr(5);
    } else if (url.rfind("turns:", 0) == 0) {
        server.type = Type::Turn;
        server.tls = true;
        server.port = 5349;
        server.transport = Transport::Tcp;
        rest = url.substr(6);
    } else {
        fail(error, "ICE server URL has no stun:, turn: or turns: scheme: " + url);
        return std::nullopt;
    }
    if (rest.rfind("//", 0) == 0)
        rest = rest.substr(2);

    std::string query;
    if (auto const q = rest.find('?'); q != std::string::npos) {
        query = rest.substr(q + 1);
        rest = rest.substr(0, q);
    }
    if (!query.empty()) {
        if (server.type == Type::Stun) {
            fail(error, "STUN server URL takes no parameters: " + url);
            return std::nullopt;
        }
        if (query == "transport=udp" && !server.tls) {
            server.transport = Transport::Udp;
        } else if (query == "transport=tcp") {
            server.transport = Transport::Tcp;
        } else {
            fail(error, "ICE server URL has an unknown parameter: " + url);
            return std::nullopt;
        }
    }

    std::string host = rest;
    std::string port;
    if (!rest.empty() && rest.front() == '[') {
        auto const close = rest.find(']');
        if (close == std::string::npos) {
            fail(error, "ICE server URL has an unclosed IPv6 address: " + url);
            return std::nullopt;
        }
        host = rest.substr(1, close - 1);
        std::string const after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                fail(error, "ICE server URL is malformed: " + url);
                return std::nullopt;
            }
            port = after.substr(1);
            if (port.empty()) {
                fail(error, "ICE server URL has an empty port: " + url);
                return std::nullopt;
            }
        }
    } else if (auto const colon = rest.rfind(':'); colon != std::string::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (port.empty()) {
            fail(error, "ICE server URL has an empty port: " + url);
            return std::nullopt;
        }
    }
    if (!validHost(host)) {
        fail(error, "ICE server URL has no usable host: " + url);
        return std::nullopt;
    }
    if (!port.empty()) {
        unsigned long value = 0;
        for (char c : port) {
            if (!std::isdigit(static_cast<unsigned char>(c)) || port.size() > 5) {
                fail(error, "ICE server URL has a bad port: " + url);
                return std::nullopt;
            }
            value = value * 10 + static_cast<unsigned long>(c - '0');
        }
        if (value == 0 || value > 65535) {
            fail(error, "ICE server URL has a bad port: " + url);
            return std::nullopt;
        }
        server.port = static_cast<std::uint16_t>(value);
    }
    server.host = host;
    if (server.type == Type::Turn) {
        server.username = username;
        server.password = password;
    }
    return server;
}

char const* stateName(State state)
{
    switch (state) {
    case State::New: return "new";
    case State::Connecting: return "connecting";
    case State::Connected: return "connected";
    case State::Disconnected: return "disconnected";
    case State::Failed: return "failed";
    case State::Closed: return "closed";
    }
    return "unknown";
}

char const* gatheringStateName(GatheringState state)
{
    switch (state) {
    case GatheringState::New: return "new";
    case GatheringState::InProgress: return "in-progress";
    case GatheringState::Complete: return "complete";
    }
    return "unknown";
}

char const* candidateTypeName(CandidateType type)
{
    switch (type) {
    case CandidateType::Host: return "host";
    case CandidateType::ServerReflexive: return "srflx";
    case CandidateType::PeerReflexive: return "prflx";
    case CandidateType::Relayed: return "relay";
    case CandidateType::Unknown: break;
    }
    return "";
}

} // namespace rtc
