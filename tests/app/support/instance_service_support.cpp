/*
 * Helpers for the instance tests: a child process running as nobody, its exit status, a listening
 * socket, and a listener lookup whose diagnostics give one fixed outcome.
 */
#include "app/support/instance_service_support.h"

#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>

pid_t forkAsNobody(const std::function<int()>& work)
{
    // Taken before fork, so the child can tell whether this parent died before the death signal
    // was set.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group is changed first, since once the user is nobody the process can no longer
        // change its group. Exit codes 100 and 101 set these setup failures apart from what work
        // returns.
        if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0) {
            ::_exit(100);
        }
        // A test ended from outside (its bound, a timeout) takes its
        // children with it: a churner left alone would churn forever. Set
        // after the change of user, which clears it.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
            ::_exit(101);
        }
        ::_exit(work());
    }
    return pid;
}

int exitCodeOf(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    // For example, a child killed by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int listenOn(uint32_t address, uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(address);
    socklen_t length = sizeof bound;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        // The failure is recorded but the fd is still returned; port stays 0 when a step before
        // getsockname failed.
        ADD_FAILURE() << "no listener: " << std::strerror(errno);
    }
    port = ntohs(bound.sin_port);
    return fd;
}

local_socket_owner::ListenerOwnerLookup listenerLookupWithout(socket_diagnostics::Outcome outcome)
{
    return local_socket_owner::kernelListenerOwner([outcome](uint16_t) {
        socket_diagnostics::Answer answer;
        answer.outcome = outcome;
        return answer;
    });
}
