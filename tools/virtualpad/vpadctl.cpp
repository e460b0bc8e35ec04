// vpadctl: sends one command line to a virtual pad's control channel and
// prints the reply. Exit status 0 for "ok", 1 for "error", 2 when the
// channel cannot be reached.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitUnreachable = 2;

struct Options
{
    std::string socketPath;
    int retryMs = 0;
    std::string line;
};

void printUsage()
{
    std::fprintf(stderr, "usage: vpadctl [-s SOCKET] [-r RETRY_MS] COMMAND [ARGS...]\n"
                         "  SOCKET defaults to $VIRTUALPAD_CONTROL; RETRY_MS keeps trying to connect that long.\n"
                         "  'vpadctl help' lists the commands.\n");
}

// The pad reads and writes files in its own process, whose working folder is
// not ours: a relative path is made absolute here. Which word of each command
// is a path:
int pathArgument(const std::string& command)
{
    static const struct
    {
        const char* name;
        int index;
    } commands[] = {{"fingerprint", 1}, {"signature-image", 1}, {"upload", 1}, {"uploaded", 2}, {"shown", 1}};
    for (const auto& entry : commands) {
        if (command == entry.name)
            return entry.index;
    }
    return -1;
}

std::string absolutePath(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    std::vector<char> folder(4096);
    if (!getcwd(folder.data(), folder.size()))
        return path;
    return std::string(folder.data()) + '/' + path;
}

bool parseOptions(int argc, char** argv, Options& options)
{
    const char* fromEnvironment = std::getenv("VIRTUALPAD_CONTROL");
    options.socketPath = fromEnvironment ? fromEnvironment : "";
    int i = 1;
    for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
        if (std::strcmp(argv[i], "-s") == 0)
            options.socketPath = argv[i + 1];
        else if (std::strcmp(argv[i], "-r") == 0)
            options.retryMs = std::atoi(argv[i + 1]);
        else
            return false;
    }
    const int first = i;
    const int pathIndex = i < argc ? pathArgument(argv[i]) : -1;
    for (; i < argc; ++i) {
        const std::string word = i - first == pathIndex ? absolutePath(argv[i]) : argv[i];
        options.line += std::string(options.line.empty() ? "" : " ") + word;
    }
    return !options.socketPath.empty() && !options.line.empty() && options.line.find('\n') == std::string::npos;
}

int connectOnce(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

int connectWithRetry(const Options& options)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.retryMs);
    for (;;) {
        const int fd = connectOnce(options.socketPath);
        if (fd >= 0 || std::chrono::steady_clock::now() >= deadline)
            return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool sendLine(int fd, const std::string& line)
{
    const std::string message = line + '\n';
    size_t sent = 0;
    while (sent < message.size()) {
        const ssize_t n = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

bool receiveLine(int fd, std::string& reply)
{
    char c;
    for (;;) {
        const ssize_t n = recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        if (c == '\n')
            return true;
        reply += c;
    }
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        printUsage();
        return kExitUnreachable;
    }
    const int fd = connectWithRetry(options);
    if (fd < 0) {
        std::fprintf(stderr, "vpadctl: cannot connect to %s: %s\n", options.socketPath.c_str(), std::strerror(errno));
        return kExitUnreachable;
    }
    std::string reply;
    const bool answered = sendLine(fd, options.line) && receiveLine(fd, reply);
    close(fd);
    if (!answered) {
        std::fprintf(stderr, "vpadctl: no reply from %s\n", options.socketPath.c_str());
        return kExitUnreachable;
    }
    std::printf("%s\n", reply.c_str());
    return reply.rfind("ok", 0) == 0 ? kExitOk : kExitError;
}
