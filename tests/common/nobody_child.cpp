/*
 * Forks a child that drops to nobody when run as root, then takes turns with the parent over two
 * pipes. The child runs before and sends a byte. The parent runs parentTurn and answers with a
 * byte. The child then runs after and writes its text, which the parent reads until end of file
 * before reaping the child.
 */
#include "tests/common/nobody_child.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tessaro::test {

namespace {

bool BecomeNobodyIfRoot() {
    // Groups are cleared and the group set before the user, because once the uid is nobody the
    // process can no longer change them; when not run as root, the process stays as it is.
    return ::getuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setresgid(kNobodyId, kNobodyId, kNobodyId) == 0 &&
                               ::setresuid(kNobodyId, kNobodyId, kNobodyId) == 0);
}

bool WriteAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int RunNobodyChild(const NobodyChildTurns& turns, std::string* told) {
    int toChild[2], toParent[2];
    if (::pipe(toChild) != 0) {
        ADD_FAILURE() << "pipe";
        return -1;
    }
    if (::pipe(toParent) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        ADD_FAILURE() << "pipe";
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(toChild[1]);
        ::close(toParent[0]);
        if (!BecomeNobodyIfRoot()) ::_exit(kNoAccountToBecome);
        if (const int code = turns.before()) ::_exit(code);
        char byte = 'b';
        if (::write(toParent[1], &byte, 1) != 1 || ::read(toChild[0], &byte, 1) != 1) ::_exit(kChildPipeFailed);
        std::string said;
        const int code = turns.after(&said);
        ::_exit(WriteAll(toParent[1], said) ? code : kChildPipeFailed);
    }
    ::close(toChild[0]);
    ::close(toParent[1]);
    if (child > 0) {
        char byte = 0;
        // A child that exits during before closes its end without writing, so this read returns 0
        // and parentTurn is skipped.
        if (::read(toParent[0], &byte, 1) == 1) {
            turns.parentTurn();
            if (::write(toChild[1], &byte, 1) == 1) {
                char buffer[256];
                // Ends at end of file, which comes when the child exits and its write end closes.
                for (ssize_t n; (n = ::read(toParent[0], buffer, sizeof buffer)) > 0;)
                    if (told) told->append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    // The child's read ends here at the latest.
    ::close(toChild[1]);
    int status = 0;
    const bool waited = child > 0 && ::waitpid(child, &status, 0) == child;
    ::close(toParent[0]);
    if (child <= 0) ADD_FAILURE() << "fork";
    return waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tessaro::test
