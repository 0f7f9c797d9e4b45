// The interface a bytecode machine calls for an exception that no script
// code handled: true means handled, and the machine then reports nothing
// itself. It belongs with the bytecode machine (namespace ULCZerova2); it
// lives here until that machine's folder exists.
#pragma once

namespace ULCZerova2 {

class VirtualMachine;

class ExceptionHandler {
public:
    virtual bool HandleException(VirtualMachine* machine, void* processorContext,
                                 const char16_t* message) = 0;

protected:
    ExceptionHandler() = default;
    ~ExceptionHandler() = default;
};

}  // namespace ULCZerova2
