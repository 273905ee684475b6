#include "platform/service/service_error.h"

#include <utility>

namespace tessaro::platform {

namespace {

struct LastFailure {
    long number = 0;
    std::string detail;
};

LastFailure& ThreadsLastFailure() {
    thread_local LastFailure last;
    return last;
}

}  // namespace

long ScmGetLastError() {
    return ThreadsLastFailure().number;
}

const std::string& ScmGetLastErrorDetail() {
    return ThreadsLastFailure().detail;
}

void ScmSetLastError(long errorNumber, std::string detail) {
    ThreadsLastFailure() = {errorNumber, std::move(detail)};
}

bool ScmFail(long errorNumber, std::string detail) {
    ScmSetLastError(errorNumber, std::move(detail));
    return false;
}

}  // namespace tessaro::platform
