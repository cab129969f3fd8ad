// process.cpp: child processes and private folders, for POSIX and Windows.

#include "process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char **environ;
#endif

namespace zvalidate {

namespace {

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

#if defined(_WIN32)

std::wstring wide(const std::string &s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring &w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// One argument as the C runtime splits the command line again: quoted, with
// the backslashes before a quote doubled.
std::wstring quoted_arg(const std::wstring &s) {
    std::wstring out = L"\"";
    size_t slashes = 0;
    for (wchar_t ch : s) {
        if (ch == L'\\') {
            ++slashes;
            continue;
        }
        out.append(ch == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += ch;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

#endif

} // namespace

#if defined(_WIN32)

std::string own_executable() {
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (n == 0 || n >= path.size()) return "";
    path.resize(n);
    return narrow(path);
}

Outcome run_child(const std::string &exe, const std::vector<std::string> &args, const std::string &log_path,
                  double timeout_seconds) {
    Outcome out;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE log = CreateFileW(wide(log_path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) {
        out.how = "cannot write " + log_path;
        return out;
    }
    std::wstring line;
    for (size_t i = 0; i < args.size(); ++i) line += (i ? L" " : L"") + quoted_arg(wide(args[i]));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = log;
    si.hStdError = log;
    PROCESS_INFORMATION pi{};
    const auto start = std::chrono::steady_clock::now();
    // The application name is the full path: no search of any kind.
    const BOOL made = CreateProcessW(wide(exe).c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                     nullptr, &si, &pi);
    CloseHandle(log);
    if (!made) {
        out.how = "cannot start " + exe + " (error " + std::to_string(GetLastError()) + ")";
        return out;
    }
    CloseHandle(pi.hThread);
    const DWORD ms = timeout_seconds >= 4e6 ? INFINITE : DWORD(timeout_seconds * 1000.0);
    if (WaitForSingleObject(pi.hProcess, ms) == WAIT_TIMEOUT) {
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, INFINITE);
        out.kind = Outcome::Kind::TimedOut;
    } else {
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        // Exceptions end a process with their NTSTATUS code, 0xC0000000 and up.
        if (code >= 0xC0000000u) {
            const char *name = code == 0xC0000005u   ? " (access violation)"
                               : code == 0xC00000FDu ? " (stack overflow)"
                               : code == 0xC000001Du ? " (illegal instruction)"
                               : code == 0xC0000094u ? " (integer division by zero)"
                               : code == 0xC0000409u ? " (stack buffer overrun)"
                                                     : "";
            char text[96];
            std::snprintf(text, sizeof text, "exception 0x%08lx%s", static_cast<unsigned long>(code), name);
            out.kind = Outcome::Kind::Died;
            out.how = text;
        } else {
            out.kind = Outcome::Kind::Exited;
            out.exit_code = int(code);
        }
    }
    CloseHandle(pi.hProcess);
    out.seconds = since(start);
    return out;
}

namespace {
struct Alarm {
    double seconds;
    void (*expired)();
};
DWORD WINAPI alarm_thread(void *arg) {
    const Alarm a = *static_cast<Alarm *>(arg);
    delete static_cast<Alarm *>(arg);
    Sleep(a.seconds >= 4e6 ? INFINITE : DWORD(a.seconds * 1000.0));
    a.expired();
    return 0;
}
} // namespace

void call_after(double seconds, void (*expired)()) {
    auto *alarm = new Alarm{seconds, expired};
    if (HANDLE t = CreateThread(nullptr, 0, alarm_thread, alarm, 0, nullptr)) CloseHandle(t);
    else delete alarm;
}

std::string make_private_folder(std::string *error) {
    std::wstring base(MAX_PATH + 1, L'\0');
    const DWORD n = GetTempPathW(DWORD(base.size()), base.data());
    base.resize(n);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring path = base + L"zelvo-validate-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(attempt);
        if (CreateDirectoryW(path.c_str(), nullptr)) return narrow(path);
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    *error = "cannot make a folder in " + narrow(base);
    return "";
}

#else

std::string own_executable() {
    std::error_code ec;
    const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? "" : p.string();
}

Outcome run_child(const std::string &exe, const std::vector<std::string> &args, const std::string &log_path,
                  double timeout_seconds) {
    Outcome out;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    std::vector<std::string> copy = args;
    std::vector<char *> argv;
    for (auto &a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // posix_spawn, not posix_spawnp: the path is used as it is.
    const int rc = posix_spawn(&pid, exe.c_str(), &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0) {
        out.how = "cannot start " + exe + ": " + std::strerror(rc);
        return out;
    }
    int status = 0;
    auto pause = std::chrono::microseconds(200);
    while (true) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) {
            out.how = std::string("lost the child: ") + std::strerror(errno);
            return out;
        }
        if (since(start) > timeout_seconds) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            out.kind = Outcome::Kind::TimedOut;
            out.seconds = since(start);
            return out;
        }
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(20)) pause *= 2;
    }
    out.seconds = since(start);
    if (WIFEXITED(status)) {
        out.kind = Outcome::Kind::Exited;
        out.exit_code = WEXITSTATUS(status);
    } else {
        out.kind = Outcome::Kind::Died;
        const int sig = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        out.how = "signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
    }
    return out;
}

void call_after(double seconds, void (*expired)()) {
    std::thread([seconds, expired] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        expired();
    }).detach();
}

std::string make_private_folder(std::string *error) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelvo-validate-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        *error = "cannot make a folder like " + pattern + ": " + std::strerror(errno);
        return "";
    }
    return pattern;
}

#endif

void remove_folder(const std::string &path) {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(std::filesystem::u8path(path), ec);
}

} // namespace zvalidate
