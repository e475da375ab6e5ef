#include "platform/windows/firewall_windows.h"

#include "platform/firewall.h"
#include "platform/windows/platform_windows.h"

#include <objbase.h>
#include <shellapi.h>

#include <vector>

namespace korvel::platform::windows {

namespace {

class Handle {
public:
    explicit Handle(HANDLE h = nullptr)
        : h_(h)
    {
    }
    ~Handle() { reset(); }
    Handle(Handle const&) = delete;
    Handle& operator=(Handle const&) = delete;
    HANDLE get() const { return h_; }
    HANDLE* out() { return &h_; }
    void reset()
    {
        if (h_ && h_ != INVALID_HANDLE_VALUE)
            CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_;
};

std::string query(char const* arguments)
{
    ProgramRun run = run_collecting(netsh_path(), arguments, kNetshTimeLimitMs);
    if (!run.started || run.timed_out)
        return {};
    return code_page_to_utf8(run.output);
}

bool is_full_path(std::string const& path)
{
    bool const drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))
                    && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    bool const network = path.size() >= 3 && path[0] == '\\' && path[1] == '\\' && path[2] != '\\';
    return drive || network;
}

} // namespace

std::wstring netsh_path()
{
    wchar_t folder[MAX_PATH];
    UINT const n = GetSystemDirectoryW(folder, MAX_PATH);
    std::wstring base = (n == 0 || n >= MAX_PATH) ? std::wstring(L"C:\\Windows\\System32") : std::wstring(folder, n);
    return base + L"\\netsh.exe";
}

std::string code_page_to_utf8(std::string const& bytes, UINT code_page)
{
    if (bytes.empty())
        return {};
    int const length = MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), length);
    return narrow(wide.c_str(), length);
}

ProgramRun run_collecting(std::wstring const& program, std::string const& arguments, int limit_ms, int linger_ms)
{
    ProgramRun run;
    SECURITY_ATTRIBUTES sa {};
    sa.nLength = sizeof(sa);
    sa.bInheritHandle = TRUE;
    Handle read_end, write_end;
    if (!CreatePipe(read_end.out(), write_end.out(), &sa, 0))
        return run;
    SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);

    // Hand the program the write end and nothing else.
    SIZE_T list_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<unsigned char> list_memory(list_size ? list_size : 1);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
    HANDLE inherit = write_end.get();
    bool const have_list = list_size != 0 && InitializeProcThreadAttributeList(list, 1, 0, &list_size)
                        && UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &inherit,
                                                     sizeof(inherit), nullptr, nullptr);

    STARTUPINFOEXW si {};
    si.StartupInfo.cb = have_list ? sizeof(STARTUPINFOEXW) : sizeof(STARTUPINFOW);
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.StartupInfo.wShowWindow = SW_HIDE;
    si.StartupInfo.hStdInput = nullptr;
    si.StartupInfo.hStdOutput = write_end.get();
    si.StartupInfo.hStdError = write_end.get();
    if (have_list)
        si.lpAttributeList = list;

    std::wstring command = L"\"" + program + L"\" " + widen(arguments);
    std::vector<wchar_t> mutable_command(command.begin(), command.end());
    mutable_command.push_back(L'\0');
    PROCESS_INFORMATION pi {};
    DWORD const flags = CREATE_NO_WINDOW | (have_list ? EXTENDED_STARTUPINFO_PRESENT : 0);
    // The application name is the full path, so nothing is looked up.
    BOOL const started = CreateProcessW(program.c_str(), mutable_command.data(), nullptr, nullptr, TRUE, flags,
                                        nullptr, nullptr, &si.StartupInfo, &pi);
    if (have_list)
        DeleteProcThreadAttributeList(list);
    write_end.reset(); // also when the start failed
    if (!started)
        return run;
    run.started = true;
    Handle process(pi.hProcess), thread(pi.hThread);

    // Read without blocking, so the limit holds even while the program
    // prints nothing.
    ULONGLONG const deadline = GetTickCount64() + static_cast<ULONGLONG>(limit_ms > 0 ? limit_ms : 0);
    char buffer[8192];
    for (;;) {
        if (GetTickCount64() >= deadline) {
            run.timed_out = true; // also a program that never stops printing
            break;
        }
        DWORD available = 0;
        if (!PeekNamedPipe(read_end.get(), nullptr, 0, nullptr, &available, nullptr))
            break; // output closed and drained
        if (available > 0) {
            DWORD got = 0;
            DWORD const want = available < sizeof(buffer) ? available : static_cast<DWORD>(sizeof(buffer));
            if (!ReadFile(read_end.get(), buffer, want, &got, nullptr) || got == 0)
                break;
            run.output.append(buffer, got);
            continue;
        }
        if (WaitForSingleObject(process.get(), 10) == WAIT_OBJECT_0)
            Sleep(10); // ended, but something still holds its output open
    }
    read_end.reset();

    if (run.timed_out || WaitForSingleObject(process.get(), static_cast<DWORD>(linger_ms)) != WAIT_OBJECT_0) {
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), 5000);
        return run;
    }
    DWORD code = 0;
    if (GetExitCodeProcess(process.get(), &code)) {
        run.exit_code = code;
        run.exited = true;
    }
    return run;
}

bool elevated_file(std::string const& program, std::wstring* file)
{
    if (program == "netsh") {
        *file = netsh_path();
        return true;
    }
    if (!is_full_path(program))
        return false;
    *file = widen(program);
    return !file->empty();
}

} // namespace korvel::platform::windows

namespace korvel::platform {

std::string firewall_inbound_rules() { return windows::query("advfirewall firewall show rule name=all dir=in verbose"); }

std::string firewall_private_profile_state() { return windows::query("advfirewall show privateprofile state"); }

int run_elevated(std::string const& program, std::string const& arguments)
{
    std::wstring file;
    if (!windows::elevated_file(program, &file))
        return -1; // a bare name would be looked up and could run a planted program elevated
    std::wstring const parameters = windows::widen(arguments);
    HRESULT const com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.nShow = SW_HIDE;
    int result = -1;
    if (ShellExecuteExW(&info)) {
        if (info.hProcess) {
            WaitForSingleObject(info.hProcess, 60000);
            DWORD code = 0;
            result = GetExitCodeProcess(info.hProcess, &code) ? static_cast<int>(code) : -1; // 259: still running
            CloseHandle(info.hProcess);
        }
    } else {
        result = GetLastError() == ERROR_CANCELLED ? -2 : -1;
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return result;
}

} // namespace korvel::platform
