// A small interactive program that the real pseudo-terminal tests run as their agent. Options take effect
// in the order they are given:
//   --ignore-term          ignore SIGTERM
//   --linger FILE          fork a member of the same process group that ignores SIGHUP and SIGTERM,
//                          writes its pid to FILE and sleeps
//   --late-writer          fork a member that ignores SIGHUP, waits for input (a line, unless --raw
//                          follows) and then prints "late" before it ends
//   --raw                  put the terminal in raw mode (no echo, no line editing, no output processing)
//   --print TEXT           print TEXT, with \e, \a, \r, \n and \\ escapes
//   --print-env            print "NAME=value" lines of the environment
//   --print-process        print the blocked and ignored signal masks and the open descriptors
//   --pattern COUNT        print the test pattern COUNT times
//   --paste                print the bracketed-paste enable sequence
//   --exit CODE            end here with CODE
//   --print-cwd            print "cwd=" and the working directory
//   --echo MODE            answer input: "all" echoes it, "text" echoes all but carriage returns, "size"
//                          prints the window size, "none" (the default) says nothing
//   --log FILE             append every input byte to FILE
//   --on-input-pattern N   answer each input with the test pattern N times and "[done]"
// Without --exit it then reads its input until the end of it.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Shared with the tests (they rebuild the same text to compare).
constexpr const char* kPattern = "travik pattern: ütf-8 ✓ 🎉 and some ascii padding 0123456789abcdef\n";

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::_Exit(3);
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string unescape(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p != '\\' || p[1] == '\0') {
            out.push_back(*p);
            continue;
        }
        ++p;
        switch (*p) {
            case 'e':
                out.push_back('\x1b');
                break;
            case 'a':
                out.push_back('\x07');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 'n':
                out.push_back('\n');
                break;
            default:
                out.push_back(*p);
                break;
        }
    }
    return out;
}

std::string status_line(const char* key) {
    FILE* status = std::fopen("/proc/self/status", "r");
    char line[512];
    std::string found;
    while (status && std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, key, std::strlen(key)) == 0)
            found = line;
    }
    if (status)
        std::fclose(status);
    return found;
}

std::string open_descriptors() {
    std::string out = "fds:";
    DIR* dir = ::opendir("/proc/self/fd");
    const int own = dir ? ::dirfd(dir) : -1;
    std::vector<int> fds;
    while (dir) {
        dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        if (entry->d_name[0] == '.')
            continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != own)
            fds.push_back(fd);
    }
    if (dir)
        ::closedir(dir);
    std::sort(fds.begin(), fds.end());
    for (int fd : fds)
        out += " " + std::to_string(fd);
    return out + "\n";
}

// Forks a member of this process group that ignores `ignored`; returns in the parent only once the child
// has done so, so that the parent may exit at once without its hang-up reaching the child first.
pid_t fork_prepared(std::initializer_list<int> ignored) {
    int ready[2];
    if (::pipe(ready) != 0)
        std::_Exit(4);
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (int signal_number : ignored)
            ::signal(signal_number, SIG_IGN);
        ::close(ready[0]);
        write_all(ready[1], "x");
        ::close(ready[1]);
        return 0;
    }
    ::close(ready[1]);
    char byte;
    while (::read(ready[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    std::string echo = "none";
    int log = -1;
    long pattern_on_input = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (option == "--ignore-term") {
            ::signal(SIGTERM, SIG_IGN);
        } else if (option == "--linger") {
            ++i;
            if (fork_prepared({SIGHUP, SIGTERM}) == 0) {
                const int file = ::open(value, O_WRONLY | O_CREAT | O_TRUNC, 0600);
                write_all(file, std::to_string(::getpid()));
                ::close(file);
                for (;;)
                    ::pause();
            }
        } else if (option == "--late-writer") {
            if (fork_prepared({SIGHUP}) == 0) {
                char byte;
                while (::read(0, &byte, 1) < 0 && errno == EINTR) {
                }
                write_all(1, "late\r\n");
                std::_Exit(0);
            }
        } else if (option == "--raw") {
            termios mode{};
            ::tcgetattr(0, &mode);
            ::cfmakeraw(&mode);
            ::tcsetattr(0, TCSANOW, &mode);
        } else if (option == "--print") {
            ++i;
            write_all(1, unescape(value));
        } else if (option == "--print-env") {
            for (char** entry = environ; *entry; ++entry)
                write_all(1, std::string(*entry) + "\r\n");
        } else if (option == "--print-process") {
            write_all(1, status_line("SigBlk:") + status_line("SigIgn:") + open_descriptors());
        } else if (option == "--pattern") {
            ++i;
            const long count = std::atol(value);
            std::string block;
            for (int k = 0; k < 64; ++k)
                block += kPattern;
            long left = count;
            while (left >= 64) {
                write_all(1, block);
                left -= 64;
            }
            for (; left > 0; --left)
                write_all(1, kPattern);
        } else if (option == "--print-cwd") {
            char cwd[4096];
            write_all(1, std::string("cwd=") + (::getcwd(cwd, sizeof cwd) ? cwd : "?") + "\r\n");
        } else if (option == "--paste") {
            write_all(1, "\x1b[?2004h");
        } else if (option == "--exit") {
            return std::atoi(value);
        } else if (option == "--echo") {
            ++i;
            echo = value;
        } else if (option == "--log") {
            ++i;
            log = ::open(value, O_WRONLY | O_CREAT | O_APPEND, 0600);
        } else if (option == "--on-input-pattern") {
            ++i;
            pattern_on_input = std::atol(value);
        }
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        const std::string input(buffer, static_cast<std::size_t>(n));
        // Log before echoing, so that a test that saw the echo finds the input in the log.
        if (log >= 0)
            write_all(log, input);
        if (pattern_on_input > 0) {
            std::string answer;
            for (long k = 0; k < pattern_on_input; ++k)
                answer += kPattern;
            write_all(1, answer + "[done]");
        }
        if (echo == "size") {
            winsize size{};
            ::ioctl(0, TIOCGWINSZ, &size);
            write_all(1, "size " + std::to_string(size.ws_col) + "x" + std::to_string(size.ws_row) + "\r\n");
        } else if (echo == "all") {
            write_all(1, input);
        } else if (echo == "text") {
            std::string visible;
            for (char c : input) {
                if (c != '\r')
                    visible.push_back(c);
            }
            if (!visible.empty())
                write_all(1, visible);
        }
    }
}
