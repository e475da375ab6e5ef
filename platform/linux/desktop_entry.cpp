#include "platform/linux/desktop_entry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::platform::linux_layer {

namespace {

std::string clean(std::string const& value)
{
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        if (c >= 0x20 && c != 0x7f)
            out.push_back(static_cast<char>(c));
    }
    return out;
}

// The general escaping of a string value: a backslash is written twice, and
// a leading blank as \s (readers trim blanks around values).
std::string escape_value(std::string const& value)
{
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        char const c = value[i];
        if (c == '\\')
            out += "\\\\";
        else if (i == 0 && c == ' ')
            out += "\\s";
        else
            out += c;
    }
    return out;
}

// One argument of an Exec value, before the general escaping: quoted when it
// holds a reserved character (inside the quotes '"', '`', '$' and '\\' take a
// backslash), and every '%' doubled so that it is no field code.
std::string exec_argument(std::string const& argument)
{
    static constexpr char kReserved[] = " \t\n\"'\\><~|&;$*?#()`";
    bool const quoted = argument.empty() || argument.find_first_of(kReserved) != std::string::npos;
    std::string out;
    if (quoted)
        out += '"';
    for (char c : argument) {
        if (c == '%') {
            out += "%%";
            continue;
        }
        if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\'))
            out += '\\';
        out += c;
    }
    if (quoted)
        out += '"';
    return out;
}

bool make_dirs(std::string const& path)
{
    if (path.empty())
        return false;
    std::string partial;
    std::stringstream parts(path);
    std::string part;
    if (path[0] == '/')
        partial = "/";
    while (std::getline(parts, part, '/')) {
        if (part.empty())
            continue;
        partial += part;
        if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        partial += "/";
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string self_exe()
{
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    return std::string(buf, static_cast<size_t>(n));
}

bool valid_id(std::string const& id)
{
    if (id.empty() || id[0] == '.')
        return false;
    for (unsigned char c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'
            || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

std::string desktop_entry_folder()
{
    if (char const* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return std::string(data) + "/applications";
    if (char const* home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.local/share/applications";
    return {};
}

std::string desktop_entry_text(std::string const& display_name, std::string const& icon_path,
                               std::string const& exec_path)
{
    std::string text = "[Desktop Entry]\nType=Application\nName=" + escape_value(clean(display_name)) + "\n";
    if (!icon_path.empty())
        text += "Icon=" + escape_value(clean(icon_path)) + "\n";
    if (!exec_path.empty())
        text += "Exec=" + escape_value(exec_argument(clean(exec_path))) + "\n";
    text += "NoDisplay=true\nTerminal=false\n";
    return text;
}

bool write_desktop_entry(std::string const& id, std::string const& display_name, std::string const& icon_path)
{
    if (!valid_id(id))
        return false;
    std::string const folder = desktop_entry_folder();
    if (!make_dirs(folder))
        return false;
    std::string const path = folder + "/" + id + ".desktop";
    std::string const text = desktop_entry_text(display_name, icon_path, self_exe());
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::stringstream current;
            current << in.rdbuf();
            if (current.str() == text)
                return true;
        }
    }
    std::string const temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out << text;
        if (!out.flush())
            return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

} // namespace korvel::platform::linux_layer
