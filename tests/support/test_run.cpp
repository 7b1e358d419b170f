/*
 * Builds a Run whose output, clocks and environment lead back to fields of the TestRun that owns
 * it. The callbacks keep its bare address, which is why it lives on the heap and must not be
 * copied or moved out.
 */
#include "support/test_run.h"

std::unique_ptr<TestRun> makeTestRun() {
    auto t = std::make_unique<TestRun>();
    TestRun* self = t.get();
    t->run.levels.displayLevel = StatusLevel::Full;
    t->run.settings.noWait = true;
    t->run.closingPause = false;
    t->run.console.plainMode = true;
    t->run.console.plainLine = [self](std::string_view line) { self->shown.emplace_back(line); };
    t->run.clock.now = [self] { return self->now; };
    t->run.clock.monotonicSeconds = [self] { return self->monotonic; };
    t->run.env.get = [self](const std::string& name) -> std::optional<std::string> {
        auto it = self->env.find(name);
        if (it == self->env.end()) return std::nullopt;
        return it->second;
    };
    t->run.keys.inputFd = -1;
    return t;
}
