/*
 * Checks that KeptStepsFromEnvironment turns kept steps off only for the exact word "off" in any
 * letter case, keeping them when the variable is unset, empty, padded or any other word. Each case
 * sets the variable through a scoped guard that restores the earlier state.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "engine/server/kept_steps_switch.h"

namespace {

// The variable as a case sets it, put back as it was when the case ends.
class KeptStepsVariable {
public:
    explicit KeptStepsVariable(const char* value) {
        // Saved before changing, so the destructor can restore it; an unset variable leaves
        // m_saved empty and is unset again.
        if (const char* was = std::getenv(tessaro::engine::kKeptStepsVariable)) m_saved = was;
        if (value != nullptr)
            setenv(tessaro::engine::kKeptStepsVariable, value, 1);
        else
            unsetenv(tessaro::engine::kKeptStepsVariable);
    }
    ~KeptStepsVariable() {
        if (m_saved)
            setenv(tessaro::engine::kKeptStepsVariable, m_saved->c_str(), 1);
        else
            unsetenv(tessaro::engine::kKeptStepsVariable);
    }

private:
    std::optional<std::string> m_saved;
};

TEST(KeptStepsSwitch, OnlyOffInAnyCaseTurnsTheKeptStepsOff) {
    const struct {
        const char* value;  // null: not set
        bool kept;
    } cases[] = {{nullptr, true}, {"", true},  {"off", false}, {"OFF", false}, {"Off", false},
                 {"on", true},    {"0", true}, {"no", true},   {" off", true}, {"offline", true}};
    for (const auto& c : cases) {
        // A null value cannot be printed, so the trace names it "(not set)".
        SCOPED_TRACE(c.value != nullptr ? c.value : "(not set)");
        // Lives for one loop turn only, so the next case starts from its own value.
        KeptStepsVariable variable(c.value);
        EXPECT_EQ(tessaro::engine::KeptStepsFromEnvironment(), c.kept);
    }
}

}  // namespace
