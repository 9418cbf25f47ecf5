// The lookup of DEVICE, made as the user in a child of its own.
#include "port/port_lookup.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The first byte of the child's answer, before the descriptor or the message.
constexpr char answer_reached = 'r';
constexpr char answer_refused = 'n';
constexpr char answer_failed = 'f';

// Where a symbolic link points, or empty for anything else.
std::string link_target(const std::string& path)
{
    std::array<char, 4096> target{};
    const ssize_t length = readlink(path.c_str(), target.data(), target.size() - 1);
    return length > 0 ? std::string(target.data(), static_cast<std::size_t>(length)) : std::string();
}

// Why DEVICE cannot be reached, naming it and, for a link that leads
// nowhere, where it leads.
std::string unreachable_message(const std::string& path, int error_number)
{
    if (error_number == EACCES) {
        return "cannot reach " + path + ": " + std::strerror(error_number);
    }
    const std::string target = link_target(path);
    if (error_number == ENOENT && !target.empty()) {
        return path + " is a symbolic link to " + target + ", which does not exist";
    }
    return path + ": " + std::strerror(error_number);
}

// Opens path as a path only with this process's rights.
lookup_result reach_here(const std::string& path, int& descriptor, std::string& error)
{
    descriptor = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (descriptor < 0) {
        error = unreachable_message(path, errno);
        return lookup_result::refused;
    }
    return lookup_result::reached;
}

// In the child: sends the answer, with the descriptor when there is one.
bool send_answer(int socket, char kind, int descriptor, const std::string& error)
{
    std::string bytes = kind + error;
    iovec part{bytes.data(), bytes.size()};
    msghdr answer{};
    answer.msg_iov = &part;
    answer.msg_iovlen = 1;
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
    if (descriptor >= 0) {
        answer.msg_control = control.data();
        answer.msg_controllen = control.size();
        cmsghdr* rights = CMSG_FIRSTHDR(&answer);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(rights), &descriptor, sizeof(int));
    }
    ssize_t count = -1;
    do {
        count = sendmsg(socket, &answer, MSG_NOSIGNAL);
    } while (count < 0 && errno == EINTR);
    return count == static_cast<ssize_t>(bytes.size());
}

// In the child: becomes the user, reaches the path and answers.
[[noreturn]] void reach_in_child(int socket, const std::string& path, const invoking_user& user)
{
    std::string error;
    if (!become_invoking_user(user, error)) {
        _exit(send_answer(socket, answer_failed, -1, error) ? 0 : 1);
    }
    int descriptor = -1;
    const bool reached = reach_here(path, descriptor, error) == lookup_result::reached;
    _exit(send_answer(socket, reached ? answer_reached : answer_refused, descriptor, error) ? 0 : 1);
}

// The descriptor passed with a message, or -1.
int passed_descriptor(msghdr& answer)
{
    for (cmsghdr* part = CMSG_FIRSTHDR(&answer); part != nullptr; part = CMSG_NXTHDR(&answer, part)) {
        if (part->cmsg_level == SOL_SOCKET && part->cmsg_type == SCM_RIGHTS &&
            part->cmsg_len == CMSG_LEN(sizeof(int))) {
            int descriptor = -1;
            std::memcpy(&descriptor, CMSG_DATA(part), sizeof(int));
            return descriptor;
        }
    }
    return -1;
}

// In the parent: reads the child's one answer, its descriptor and message.
lookup_result read_answer(int socket, int& descriptor, std::string& error)
{
    std::array<char, 8192> bytes{};
    iovec part{bytes.data(), bytes.size()};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
    msghdr answer{};
    answer.msg_iov = &part;
    answer.msg_iovlen = 1;
    answer.msg_control = control.data();
    answer.msg_controllen = control.size();
    ssize_t count = -1;
    do {
        count = recvmsg(socket, &answer, MSG_CMSG_CLOEXEC);
    } while (count < 0 && errno == EINTR);
    descriptor = count > 0 ? passed_descriptor(answer) : -1;
    if (count > 0 && bytes[0] == answer_reached && descriptor >= 0) {
        return lookup_result::reached;
    }
    if (descriptor >= 0) {
        close(descriptor);
        descriptor = -1;
    }
    if (count > 0 && bytes[0] == answer_refused) {
        error.assign(bytes.data() + 1, static_cast<std::size_t>(count) - 1);
        return lookup_result::refused;
    }
    error = count > 0 && bytes[0] == answer_failed
                ? std::string(bytes.data() + 1, static_cast<std::size_t>(count) - 1)
                : "the lookup of DEVICE as the user ended without an answer";
    return lookup_result::failed;
}

} // namespace

lookup_result reach_device(const std::string& path, const invoking_user& user, int& descriptor,
                           std::string& error)
{
    descriptor = -1;
    if (!user.present) {
        return reach_here(path, descriptor, error);
    }
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) {
        error =
            std::string("cannot make a socket pair to look up DEVICE as the user: ") + std::strerror(errno);
        return lookup_result::failed;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(sockets[0]);
        reach_in_child(sockets[1], path, user);
    }
    const int fork_error = errno;
    close(sockets[1]);
    lookup_result result = lookup_result::failed;
    if (child < 0) {
        error =
            std::string("cannot start a process to look up DEVICE as the user: ") + std::strerror(fork_error);
    } else {
        result = read_answer(sockets[0], descriptor, error);
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    close(sockets[0]);
    return result;
}
