/*
 * Runs a callable on a new thread with the script stack size, wrapped in a procedure that lives on
 * the caller's stack, and blocks until that thread ends.
 */
#include "runtime/thread/script_stack.h"

#include "runtime/thread/procedure.h"
#include "runtime/thread/thread.h"

namespace SSystem {

namespace {

class BodyProcedure : public SProcedure {
public:
    explicit BodyProcedure(const std::function<void()>& body) : body_(body) {}

    [[nodiscard]] NBXError Run() override {
        body_();
        return NBX_SUCCESS;
    }

private:
    // Borrowed, not copied: valid because RunOnScriptStack waits before it returns.
    const std::function<void()>& body_;
};

}  // namespace

bool RunOnScriptStack(const std::function<void()>& body) {
    BodyProcedure procedure(body);
    SThread thread;
    if (thread.Start(&procedure, kScriptStackBytes) != NBX_SUCCESS)
        return false;
    NBX_IGNORE_STATUS(thread.Wait(kInfiniteWait), "a started thread's handle ends with it");
    thread.Close();
    return true;
}

}  // namespace SSystem
