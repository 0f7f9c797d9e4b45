// ULCZerova2::ExceptionHandler: what a bytecode machine asks first about an
// exception that no script code handled. True means handled, and the
// machine then reports nothing itself. The second script language's
// machine implements it.
#pragma once

namespace ULCZerova2Processor {
struct Context;
}

namespace ULCZerova2 {

class VirtualMachine;

class ExceptionHandler {
public:
    [[nodiscard]] virtual bool HandleException(VirtualMachine* machine,
                                               ULCZerova2Processor::Context* context,
                                               const char16_t* message) = 0;

protected:
    ExceptionHandler() = default;
    ~ExceptionHandler() = default;
};

}  // namespace ULCZerova2
