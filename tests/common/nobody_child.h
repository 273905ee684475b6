// A child process that runs as an account of no rights when the test runs as root (root may
// read and search anything: a folder closed to an account is closed to root's child only once
// it has become one), in two halves with the parent's turn between them: the child learns
// something, the parent changes it, the child tells what it sees now.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace tessaro::test {

// The user and group the child becomes when the test runs as root: nobody, on Debian.
inline constexpr uid_t kNobodyId = 65534;

// The child's exit codes the helper gives itself; a half's own codes are others (0: done).
inline constexpr int kNoAccountToBecome = 2;
inline constexpr int kChildPipeFailed = 9;

struct NobodyChildTurns {
    // In the child, as the account: 0 to go on to the parent's turn, or the child's exit code.
    std::function<int()> before;
    // In the parent, once before has returned 0.
    std::function<void()> parentTurn;
    // In the child after the parent's turn: the child's exit code. What it leaves in *told
    // reaches the parent.
    std::function<int(std::string* told)> after;
};

// Runs the halves and waits for the child: its exit code (-1 when it did not exit, or could
// not be made), and what its after() told in *told. The parent keeps only its own ends of the
// pipes, so a child that ends early ends the parent's waits too.
int RunNobodyChild(const NobodyChildTurns& turns, std::string* told = nullptr);

}  // namespace tessaro::test
